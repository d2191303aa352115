// The settings: playout program and its connection, station, feeds, silences, announcer, theme.
import { useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Casilla, Modo, Numero, Opciones, SelectorVoz, Tarjeta, Texto } from '../comun';
import { useConsola } from '../contexto';
import { NOMBRE_SEG, PROGRAMAS, type Registro } from '../tipos';

const SEGMENTOS = ['presentar', 'clima', 'noticias', 'identificacion', 'efemerides'];

export function Ajustes() {
  const { config, guardar_config, avisar } = useConsola();
  const [f, setF] = useState<Registro | null>(null);
  // What the form started from: only the keys changed here are sent, so a change made
  // elsewhere meanwhile (the theme button) is not undone.
  const [base, setBase] = useState<Registro | null>(null);
  const [clave, setClave] = useState('');
  const [personas, setPersonas] = useState<Registro[]>([]);
  const [resultado, setResultado] = useState<Record<string, string>>({});
  const [prueba_auto, setPruebaAuto] = useState<{ texto: string; url: string | null } | null>(null);

  useEffect(() => {
    if (config && !f) {
      setF(structuredClone(config));
      setBase(config);
    }
  }, [config, f]);
  // The theme switched from the header shows here as well.
  useEffect(() => {
    if (config && f && base && config.tema !== base.tema) {
      setF({ ...f, tema: config.tema });
      setBase({ ...base, tema: config.tema });
    }
  }, [config?.tema]);
  useEffect(() => {
    leer<Registro[]>('/api/personas').then(setPersonas).catch(() => {});
  }, []);
  if (!f) return <p class="tenue">Cargando los ajustes…</p>;

  const poner = (c: Registro) => setF({ ...f, ...c });
  const poner_en = (k: string, c: Registro) => setF({ ...f, [k]: { ...(f[k] ?? {}), ...c } });
  const rb = f.programa === 'radioboss';
  const mostrar = (k: string, t: string) => setResultado((r) => ({ ...r, [k]: t }));
  const feeds: string[] = Array.isArray(f.feeds) ? f.feeds : [];
  const exh = f.excluir_hora ?? {};
  const au = f.auto ?? {};

  const guardar = async () => {
    const claves = ['rb_host', 'rb_port', 'programa', 'np_archivo', 'np_formato', 'proceso', 'duck_nivel', 'modo', 'nivel_musica',
      'horas_borrar', 'emisora', 'ciudad', 'pais', 'zona_modo', 'feeds', 'excluir_hora', 'entre_limpio', 'tema', 'auto',
      'voz_id', 'intencion', 'ganancia', 'persona_id'];
    const cambios: Registro = {};
    for (const k of claves) if (JSON.stringify(f[k]) !== JSON.stringify(base?.[k])) cambios[k] = f[k];
    if (clave) cambios.rb_pass = clave;
    await guardar_config(cambios);
    setClave('');
    setF(null); // read back what the engine stored
  };

  return (
    <form class="ajustes" onSubmit={(e) => e.preventDefault()}>
      <div class="barra-guardar">
        <Accion data-prueba="guardar-ajustes" accion={guardar} bien="Ajustes guardados.">Guardar ajustes</Accion>
        <button type="button" class="secundario" onClick={() => setF(null)}>Descartar cambios</button>
      </div>
      <div class="rejilla-tarjetas">
        <Tarjeta titulo="Programa de emisión" id="t-programa">
          <Opciones etiqueta="Programa" valor={f.programa} cambiar={(v) => poner({ programa: v })} opciones={PROGRAMAS} />
          {rb ? (
            <>
              <div class="fila">
                <Texto etiqueta="Servidor de RadioBoss" valor={f.rb_host} cambiar={(v) => poner({ rb_host: v })} />
                <Texto etiqueta="Puerto" valor={f.rb_port} cambiar={(v) => poner({ rb_port: v })} />
              </div>
              <Texto etiqueta="Contraseña del control remoto" tipo="password" valor={clave} cambiar={setClave}
                placeholder={f.rb_pass_ok ? 'Guardada (escribe otra para cambiarla)' : 'Sin contraseña'} />
              <Accion clase="secundario" accion={async () => {
                const r = await enviar<{ ok: boolean }>('/api/rb/probar');
                mostrar('rb', r.ok ? 'RadioBoss responde.' : 'RadioBoss respondió, pero no con su formato. Revisa el puerto.');
              }}>Probar conexión</Accion>
              <p class="resultado" role="status">{resultado.rb}</p>
            </>
          ) : (
            <>
              <Texto etiqueta="Archivo de lo que suena" valor={f.np_archivo} cambiar={(v) => poner({ np_archivo: v })} placeholder="el del programa" />
              <Opciones etiqueta="Orden de la línea" valor={f.np_formato} cambiar={(v) => poner({ np_formato: v })}
                opciones={[['artista_titulo', 'Artista - Título'], ['titulo_artista', 'Título - Artista']]} />
              <Accion clase="secundario" accion={async () => {
                const r = await enviar<{ linea: string; pista: Registro }>('/api/local/probar');
                mostrar('np', `Leído: «${r.linea}» → ${r.pista?.artista ?? ''} / ${r.pista?.titulo ?? ''}`);
              }}>Probar archivo</Accion>
              <p class="resultado" role="status">{resultado.np}</p>
              <Texto etiqueta="Proceso que se atenúa" valor={f.proceso} cambiar={(v) => poner({ proceso: v })} placeholder="el del programa" />
              <Numero etiqueta="Nivel de la música al hablar (%)" valor={f.duck_nivel} min={0} max={100} cambiar={(v) => poner({ duck_nivel: v })} />
              <div class="botones">
                <Accion clase="secundario" accion={async () => {
                  const r = await enviar<{ sesiones: string[] }>('/api/local/sesiones');
                  mostrar('ses', r.sesiones.length ? `Con sonido: ${r.sesiones.join(', ')}` : 'Ningún programa tiene sonido ahora.');
                }}>Ver sesiones de sonido</Accion>
                <Accion clase="secundario" bien="Atenuación probada." accion={() => enviar('/api/local/atenuar')}>Probar atenuación (3 s)</Accion>
              </div>
              <p class="resultado" role="status">{resultado.ses}</p>
            </>
          )}
        </Tarjeta>

        <Tarjeta titulo="Emisora" id="t-emisora">
          <Texto etiqueta="Nombre de la emisora" max={60} valor={f.emisora} cambiar={(v) => poner({ emisora: v })} />
          <div class="fila">
            <Texto etiqueta="Ciudad" valor={f.ciudad} cambiar={(v) => poner({ ciudad: v })} />
            <Texto etiqueta="País (código)" max={2} valor={f.pais} cambiar={(v) => poner({ pais: v.toUpperCase() })} />
          </div>
          <Opciones etiqueta="Reloj de la emisora" valor={f.zona_modo === 'auto' ? 'auto' : 'pc'} cambiar={(v) => poner({ zona_modo: v })}
            opciones={[['auto', 'La zona horaria de la ciudad'], ['pc', 'El reloj de este PC']]} />
          <Opciones etiqueta="Tema de la consola" valor={f.tema === 'light' ? 'light' : 'dark'} cambiar={(v) => poner({ tema: v })}
            opciones={[['dark', 'Oscuro'], ['light', 'Claro']]} />
        </Tarjeta>

        <Tarjeta titulo="Al aire" id="t-al-aire">
          <Modo etiqueta="Modo por defecto" valor={f.modo} cambiar={(v) => poner({ modo: v })} />
          <Numero etiqueta="Nivel de la música bajo la voz (%)" valor={f.nivel_musica} min={0} max={100} cambiar={(v) => poner({ nivel_musica: v })} />
          <Casilla etiqueta="Tras una locución entre canciones, saltar el resto de la anterior" valor={f.entre_limpio} cambiar={(v) => poner({ entre_limpio: v })} />
          <Numero etiqueta="Borrar locuciones al iniciar tras (horas)" valor={f.horas_borrar} min={0} cambiar={(v) => poner({ horas_borrar: v })} />
          <fieldset>
            <legend>Minutos sin voz de cada hora</legend>
            <Casilla etiqueta="Activado" valor={exh.activo} cambiar={(v) => poner_en('excluir_hora', { activo: v })} />
            <div class="fila">
              <Numero etiqueta="Desde el minuto" valor={exh.desde} min={0} max={59} cambiar={(v) => poner_en('excluir_hora', { desde: v })} />
              <Numero etiqueta="Hasta el minuto" valor={exh.hasta} min={0} max={59} cambiar={(v) => poner_en('excluir_hora', { hasta: v })} />
            </div>
            <Casilla etiqueta="También para las secciones" valor={exh.programacion} cambiar={(v) => poner_en('excluir_hora', { programacion: v })} />
            <Casilla etiqueta="También para la publicidad" valor={exh.publicidad} cambiar={(v) => poner_en('excluir_hora', { publicidad: v })} />
          </fieldset>
        </Tarjeta>

        <Tarjeta titulo="Noticias (fuentes RSS)" id="t-feeds">
          <ul class="feeds">
            {feeds.length === 0 && <li class="tenue">Sin fuentes.</li>}
            {feeds.map((u, i) => (
              <li key={i}>
                <Texto etiqueta={`Fuente ${i + 1}`} valor={u} cambiar={(v) => poner({ feeds: feeds.map((x, j) => (j === i ? v : x)) })} />
                <div class="botones">
                  <Accion clase="secundario" accion={async () => {
                    const r = await enviar<{ ok: boolean; mensaje: string; titulares?: string[] }>('/api/probar-rss', { url: u });
                    mostrar(`feed${i}`, r.mensaje + (r.titulares?.length ? ` Ej.: ${r.titulares[0]}` : ''));
                    if (!r.ok) avisar(r.mensaje);
                  }}>Probar</Accion>
                  <button type="button" class="secundario" onClick={() => poner({ feeds: feeds.filter((_, j) => j !== i) })}>Quitar</button>
                </div>
                <p class="resultado" role="status">{resultado[`feed${i}`]}</p>
              </li>
            ))}
          </ul>
          <button type="button" class="secundario" onClick={() => poner({ feeds: [...feeds, 'https://'] })}>Añadir fuente</button>
        </Tarjeta>

        <Tarjeta titulo="Locutor automático" id="t-auto">
          <Casilla etiqueta="Encendido" valor={au.activo} cambiar={(v) => poner_en('auto', { activo: v })} />
          <div class="fila">
            <Numero etiqueta="Cada (minutos)" valor={Math.round(((au.cada_seg || (au.cada ?? 30) * 60) / 60) * 10) / 10} min={0.5} paso={0.5}
              cambiar={(v) => poner_en('auto', { cada_seg: Math.round((v ?? 30) * 60) })} />
            <Numero etiqueta="Duración (segundos)" valor={au.segundos} min={5} max={120} cambiar={(v) => poner_en('auto', { segundos: v })} />
          </div>
          <Texto etiqueta="Estilo" valor={au.estilo} cambiar={(v) => poner_en('auto', { estilo: v })} />
          <Opciones etiqueta="Locutor" valor={au.persona_id ?? ''} cambiar={(v) => poner_en('auto', { persona_id: v || null })}
            opciones={[['', 'Ninguno (voz de abajo)'], ...personas.map((p) => [p.id, p.nombre] as [string, string])]} />
          <SelectorVoz valor={au.voz_id} cambiar={(v) => poner_en('auto', { voz_id: v })} />
          <Modo valor={au.modo} cambiar={(v) => poner_en('auto', { modo: v })} />
          <Casilla etiqueta="Puede contar datos del artista" valor={au.dato} cambiar={(v) => poner_en('auto', { dato: v })} />
          <fieldset>
            <legend>Qué dice</legend>
            {SEGMENTOS.map((k) => (
              <Casilla key={k} etiqueta={NOMBRE_SEG[k]} valor={au.segmentos?.[k]} cambiar={(v) => poner_en('auto', { segmentos: { ...(au.segmentos ?? {}), [k]: v } })} />
            ))}
          </fieldset>
          {/* The engine's test uses the saved settings, and airs nothing. */}
          <div class="botones">
            <Accion clase="secundario" accion={async () => setPruebaAuto(await enviar('/api/auto/probar'))}>Probar con lo guardado</Accion>
          </div>
          {prueba_auto && (
            <div class="escucha">
              <p>{prueba_auto.texto}</p>
              {prueba_auto.url && <audio controls autoPlay src={prueba_auto.url} aria-label="Escuchar la prueba del locutor" />}
            </div>
          )}
        </Tarjeta>

        <Tarjeta titulo="Datos y motor" id="t-motor">
          <div class="botones">
            <Accion clase="secundario" accion={() => enviar('/api/carpeta')}>Abrir la carpeta de datos</Accion>
            <Accion clase="peligro" accion={async () => {
              if (confirm('¿Cerrar el motor de Ondivox? Se pierden las locuciones en espera.')) await enviar('/api/salir');
            }}>Cerrar el motor</Accion>
          </div>
        </Tarjeta>
      </div>
    </form>
  );
}
