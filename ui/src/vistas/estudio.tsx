// The studio: a text, heard in the page first, then put on air in the chosen way.
import { useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Area, Modo, Numero, Opciones, SelectorVoz, Tarjeta, Texto } from '../comun';
import { useConsola } from '../contexto';
import type { Registro } from '../tipos';

interface Hecho {
  archivo: string;
  url: string | null;
  clave: string; // what it was made from: a change of any field makes it anew
}

export function Estudio() {
  const { config, estado, avisar } = useConsola();
  const [texto, setTexto] = useState('');
  const [voz, setVoz] = useState<string | null>(null);
  const [intencion, setIntencion] = useState('');
  const [ganancia, setGanancia] = useState<number | null>(0);
  const [modo, setModo] = useState('');
  const [hecho, setHecho] = useState<Hecho | null>(null);
  const [pedido, setPedido] = useState('');
  const [persona, setPersona] = useState('');
  const [personas, setPersonas] = useState<Registro[]>([]);
  const [iniciado, setIniciado] = useState(false);

  // The form starts from the settings' studio defaults.
  useEffect(() => {
    if (!config || iniciado) return;
    setVoz(config.voz_id ?? null);
    setIntencion(config.intencion ?? '');
    setGanancia(config.ganancia ?? 0);
    setModo(config.modo ?? 'entre');
    setPersona(config.persona_id ?? '');
    setIniciado(true);
  }, [config, iniciado]);
  useEffect(() => {
    leer<Registro[]>('/api/personas').then(setPersonas).catch(() => {});
  }, []);

  const modo_ok = estado && !estado.modos_ok.includes(modo) ? estado.modos_ok[0] : modo;
  const clave = JSON.stringify([texto, voz, intencion, ganancia, modo_ok]);
  const vigente = hecho && hecho.clave === clave ? hecho : null;

  const hacer = async (): Promise<Hecho> => {
    if (vigente) return vigente;
    const r = await enviar<{ archivo: string; url: string | null }>('/api/tts', { texto, voz_id: voz, intencion, ganancia: ganancia ?? 0, modo: modo_ok });
    const h = { ...r, clave };
    setHecho(h);
    return h;
  };

  return (
    <div class="dos-columnas">
      <Tarjeta titulo="Locución" id="t-locucion">
        <Area etiqueta="Texto para decir" filas={7} valor={texto} cambiar={setTexto} />
        <p class="tenue contador">{[...texto].length} caracteres</p>
        <div class="fila">
          <SelectorVoz valor={voz} cambiar={setVoz} />
          <Texto etiqueta="Indicación de voz" valor={intencion} cambiar={setIntencion} placeholder="alegre, pausado…" />
          <Numero etiqueta="Ganancia (dB)" valor={ganancia} min={-12} max={12} paso={0.5} cambiar={setGanancia} />
        </div>
        <Modo valor={modo_ok} cambiar={setModo} />
        <div class="botones">
          <Accion clase="secundario" data-prueba="escuchar" deshabilitado={!texto.trim()} accion={hacer}>Escuchar</Accion>
          <Accion clase="primario grande" data-prueba="al-aire" deshabilitado={!texto.trim()}
            accion={async () => {
              const h = await hacer();
              const r = await enviar<{ espera: boolean }>('/api/aire', { archivo: h.archivo, modo: modo_ok, tipo: 'Locución', texto });
              avisar(r.espera ? 'En espera de su momento: se ve en «Al aire».' : 'Al aire.', 'bien');
            }}>
            Al aire
          </Accion>
        </div>
        {vigente?.url && (
          <div class="escucha">
            <audio controls autoPlay src={vigente.url} data-prueba="escucha" aria-label="Escuchar la locución" />
          </div>
        )}
      </Tarjeta>
      <Tarjeta titulo="Pedir al redactor" id="t-redactor">
        <p class="tenue">El redactor del servicio escribe un texto con el contexto de la emisora; queda en el cuadro para revisarlo.</p>
        <Area etiqueta="Qué quieres que escriba" valor={pedido} cambiar={setPedido} filas={4} />
        <Opciones etiqueta="Con el estilo de" valor={persona} cambiar={setPersona}
          opciones={[['', 'Sin locutor'], ...personas.map((p) => [p.id, p.nombre] as [string, string])]} />
        <Accion clase="secundario" data-prueba="redactar" deshabilitado={!pedido.trim()}
          accion={async () => {
            const r = await enviar<{ texto?: string; motor?: string }>('/api/redactar', { persona_id: persona || null, tipo: 'libre', instrucciones: pedido });
            if (r.texto) setTexto(r.texto);
          }}>
          Redactar
        </Accion>
      </Tarjeta>
    </div>
  );
}
