// The console's shell: navigation, the status poll, the lost-engine banner, notices and theme.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { enviar, leer, mensaje_de, pedir } from './api';
import { type Aviso, Contexto, type Consola, useConsola } from './contexto';
import type { Estado, Registro, Voz } from './tipos';
import { AlAire, Microfono as MicrofonoRadioBoss } from './vistas/alaire';
import { Estudio } from './vistas/estudio';
import { Ajustes } from './vistas/ajustes';
import { Anuncios } from './vistas/anuncios';
import { Historial } from './vistas/historial';
import { Secciones } from './vistas/secciones';
import { Personas } from './vistas/personas';
import { Hora } from './vistas/hora';
import { Saludos } from './vistas/saludos';
import { Actualizacion } from './vistas/actualizacion';
import { Efectos } from './vistas/efectos';
import { Microfono } from './vistas/microfono';

// How often the page asks for the status; the engine needs one at least every 45 s.
const CADA_MS = 1500;
const ESPERA_MS = 4000;
// Failed polls in a row before the banner: one slow answer is no lost engine.
const FALLOS_PARA_AVISO = 2;

export const VISTAS = [
  { id: 'aire', nombre: 'Al aire', Vista: AlAire },
  { id: 'estudio', nombre: 'Estudio', Vista: Estudio },
  { id: 'ajustes', nombre: 'Ajustes', Vista: Ajustes },
  { id: 'anuncios', nombre: 'Publicidad', Vista: Anuncios },
  { id: 'historial', nombre: 'Historial', Vista: Historial },
  { id: 'secciones', nombre: 'Secciones', Vista: Secciones },
  { id: 'personas', nombre: 'Locutores y turnos', Vista: Personas },
  { id: 'hora', nombre: 'Hora exacta', Vista: Hora },
  { id: 'saludos', nombre: 'Saludos', Vista: Saludos },
  { id: 'actualizacion', nombre: 'Actualización', Vista: Actualizacion },
  { id: 'efectos', nombre: 'Efectos', Vista: Efectos },
  { id: 'microfono', nombre: 'Micrófono', Vista: Microfono },
] as const;

type IdVista = (typeof VISTAS)[number]['id'];

function vista_de_direccion(): IdVista {
  const h = location.hash.replace('#', '');
  return (VISTAS.find((v) => v.id === h)?.id ?? 'aire') as IdVista;
}

function poner_tema(tema: string) {
  const t = tema === 'light' ? 'light' : 'dark';
  document.documentElement.dataset.tema = t;
  try {
    localStorage.setItem('ondivox.tema', t);
  } catch {
    /* private mode */
  }
}

export function App() {
  const [vista, setVista] = useState<IdVista>(vista_de_direccion);
  const [estado, setEstado] = useState<Estado | null>(null);
  const [perdido, setPerdido] = useState(false);
  const [config, setConfig] = useState<Registro | null>(null);
  const [voces, setVoces] = useState<Voz[]>([]);
  const [avisos, setAvisos] = useState<Aviso[]>([]);
  const fallos = useRef(0);
  const pronto = useRef<() => void>(() => {});

  const avisar = useCallback((texto: string, clase: 'error' | 'bien' = 'error') => {
    const id = Date.now() + Math.random();
    setAvisos((a) => [...a.slice(-3), { id, texto, clase }]);
    setTimeout(() => setAvisos((a) => a.filter((x) => x.id !== id)), clase === 'error' ? 12000 : 4000);
  }, []);

  const recargar_config = useCallback(async () => {
    const c = await leer<Registro>('/api/config');
    setConfig(c);
    poner_tema(c.tema);
  }, []);

  const guardar_config = useCallback(async (cambios: Registro) => {
    await enviar('/api/config', cambios);
    await recargar_config();
  }, [recargar_config]);

  const cargar_voces = useCallback(async () => {
    try {
      const v = await leer<Voz[] | { voces?: Voz[] }>('/api/voces');
      setVoces(Array.isArray(v) ? v : (v.voces ?? []));
    } catch {
      /* the studio shows the service's error when it is used */
    }
  }, []);

  // The poll: one request at a time, never waiting on any other action of the page.
  useEffect(() => {
    let vivo = true;
    let reloj: ReturnType<typeof setTimeout> | undefined;
    let en_curso = false;
    const sondear = async () => {
      if (en_curso) return;
      en_curso = true;
      clearTimeout(reloj);
      try {
        const e = await leer_estado();
        if (!vivo) return;
        setEstado(e);
        if (fallos.current >= FALLOS_PARA_AVISO) {
          // Back after a loss: what the engine holds may have changed meanwhile.
          recargar_config().catch(() => {});
          cargar_voces();
        }
        fallos.current = 0;
        setPerdido(false);
      } catch {
        if (!vivo) return;
        fallos.current += 1;
        if (fallos.current >= FALLOS_PARA_AVISO) setPerdido(true);
      } finally {
        en_curso = false;
        if (vivo) reloj = setTimeout(sondear, CADA_MS);
      }
    };
    pronto.current = () => setTimeout(sondear, 150);
    sondear();
    return () => {
      vivo = false;
      clearTimeout(reloj);
    };
  }, [recargar_config, cargar_voces]);

  useEffect(() => {
    recargar_config().catch((e) => avisar(mensaje_de(e)));
    cargar_voces();
  }, [recargar_config, cargar_voces, avisar]);

  const ir = useCallback((id: IdVista) => {
    setVista(id);
    history.replaceState(null, '', `#${id}`);
  }, []);

  // Alt+1..9, Alt+0, Alt+- and Alt+= reach the twelve views from anywhere.
  useEffect(() => {
    const teclas = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='];
    const f = (e: KeyboardEvent) => {
      if (!e.altKey || e.ctrlKey || e.metaKey) return;
      const i = teclas.indexOf(e.key);
      if (i >= 0 && VISTAS[i]) {
        e.preventDefault();
        ir(VISTAS[i].id);
        document.getElementById('contenido')?.focus();
      }
    };
    addEventListener('keydown', f);
    return () => removeEventListener('keydown', f);
  }, [ir]);

  const consola: Consola = useMemo(
    () => ({ estado, perdido, config, voces, recargar_config, guardar_config, avisar, refrescar: () => pronto.current() }),
    [estado, perdido, config, voces, recargar_config, guardar_config, avisar],
  );
  const actual = VISTAS.find((v) => v.id === vista)!;
  const tema = config?.tema === 'light' ? 'light' : 'dark';

  return (
    <Contexto.Provider value={consola}>
      <a class="saltar" href="#contenido">Ir al contenido</a>
      <div class="marco">
        <header class="cabecera">
          <div class="marca">
            <img src="/icono.svg" alt="" width={28} height={28} />
            <span>Ondivox</span>
          </div>
          <Cabecera />
          <button type="button" class="secundario tema" aria-label={tema === 'dark' ? 'Cambiar a tema claro' : 'Cambiar a tema oscuro'}
            onClick={() => guardar_config({ tema: tema === 'dark' ? 'light' : 'dark' }).catch((e) => avisar(mensaje_de(e)))}>
            {tema === 'dark' ? '☀ Claro' : '☾ Oscuro'}
          </button>
        </header>
        {perdido && (
          <div class="perdido" role="alert" data-prueba="perdido">
            <strong>Se perdió la conexión con el motor.</strong> Reintentando cada pocos segundos; la consola se recupera sola cuando el motor vuelve.
          </div>
        )}
        <nav class="menu" aria-label="Vistas">
          <ul>
            {VISTAS.map((v, i) => (
              <li key={v.id}>
                <button type="button" aria-current={v.id === vista ? 'page' : undefined} onClick={() => ir(v.id)}
                  title={`Alt+${['1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='][i]}`} data-vista={v.id}>
                  {v.nombre}
                  {v.id === 'saludos' && (estado?.saludos_pendientes ?? 0) > 0 && <span class="insignia">{estado!.saludos_pendientes}</span>}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <main id="contenido" tabIndex={-1} aria-label={actual.nombre}>
          <h1 class="titulo-vista">{actual.nombre}</h1>
          <actual.Vista />
        </main>
      </div>
      <div class="avisos" aria-live="assertive">
        {avisos.map((a) => (
          <div key={a.id} class={`aviso ${a.clase}`} role={a.clase === 'error' ? 'alert' : 'status'}>
            <span>{a.texto}</span>
            <button type="button" class="mini" aria-label="Cerrar aviso" onClick={() => setAvisos((x) => x.filter((y) => y.id !== a.id))}>×</button>
          </div>
        ))}
      </div>
    </Contexto.Provider>
  );
}

const leer_estado = () => pedir<Estado>('GET', '/api/estado', undefined, ESPERA_MS);

function Cabecera() {
  const { estado, perdido } = useConsola();
  const s = estado?.sonando;
  const fallo = s && !s.ok && s.error;
  return (
    <div class="cabecera-estado">
      <span class="reloj" data-prueba="reloj" aria-label="Hora de la emisora">{estado?.reloj?.hora ?? '--:--'}</span>
      {estado?.reloj?.zona && <span class="tenue">{estado.reloj.zona}</span>}
      <span class={`punto ${perdido ? 'mal' : fallo ? 'ambar' : estado ? 'bien' : ''}`} aria-hidden="true" />
      <span data-prueba="conexion">
        {perdido ? 'Sin motor' : !estado ? 'Conectando…' : fallo ? `${estado.programa_nombre}: sin conexión` : `${estado.programa_nombre} conectado`}
      </span>
      {estado?.turno && <span class="etiqueta" data-prueba="turno">En turno: {String(estado.turno.nombre ?? '')}{estado.turno.hasta ? ` hasta ${estado.turno.hasta}` : ''}</span>}
      <span class="empuje" />
      <MicrofonoRadioBoss />
    </div>
  );
}

