// What the operator watches during a show: the song, what waits to air, what aired, what comes.
import { useEffect, useState } from 'preact/hooks';
import { enviar } from '../api';
import { Accion, Tarjeta, mmss } from '../comun';
import { useConsola } from '../contexto';
import { NOMBRE_SEG, type Pista } from '../tipos';

// The operator's own cancellation: no failure to warn about.
const CANCELADO = 'Cancelado antes de salir al aire';

function nombre_pista(p: Pista | null | undefined): string {
  if (!p) return '—';
  const t = [p.artista, p.titulo].filter(Boolean).join(' — ');
  return t || '(sin datos)';
}

// Seconds since the last poll, so bars and countdowns move smoothly between polls.
function useDesde(clave: unknown): number {
  const [t0, setT0] = useState(() => performance.now());
  const [, setTic] = useState(0);
  useEffect(() => setT0(performance.now()), [clave]);
  useEffect(() => {
    const r = setInterval(() => setTic((x) => x + 1), 250);
    return () => clearInterval(r);
  }, []);
  return (performance.now() - t0) / 1000;
}

export function AlAire() {
  const { estado, perdido } = useConsola();
  const transcurrido = useDesde(estado);
  if (!estado) return <p class="tenue" data-prueba="cargando">Esperando el estado del motor…</p>;
  const s = estado.sonando;
  // Without fresh data nothing moves on by itself: the last values stay as they were.
  const desde = perdido || !s.ok ? 0 : transcurrido;
  const reproduce = s.estado === 'play';
  const pos = Math.min(s.len, s.pos + (reproduce ? desde * 1000 : 0));
  const fraccion = s.len > 0 ? pos / s.len : 0;
  const ultimo = estado.historial[0];
  const auto_falta = estado.auto_falta === null ? null : Math.max(0, estado.auto_falta - desde);
  return (
    <div class="pila">
      {!s.ok && s.error && (
        <div class="alerta" role="alert" data-prueba="fallo-programa">
          <strong>{estado.programa_nombre} no responde:</strong> {s.error}
        </div>
      )}
      {ultimo && !ultimo.ok && ultimo.error && ultimo.error !== CANCELADO && (
        <div class="alerta suave" role="status" data-prueba="ultimo-fallo">
          <strong>Último fallo ({ultimo.hora.slice(11)}, {ultimo.tipo}):</strong> {ultimo.error}
        </div>
      )}
      <div class="rejilla-aire">
      <Tarjeta titulo={perdido || !s.ok ? 'Sonando (último dato conocido)' : 'Sonando'} id="t-sonando" clase="sonando">
        <div class="cancion">
          {estado.portada ? <img class="portada" src={estado.portada} alt="Portada del disco" width={120} height={120} /> : <div class="portada vacia" aria-hidden="true">♪</div>}
          <div class="datos-cancion">
            <p class="cancion-titulo" data-prueba="actual">{s.actual?.titulo || (s.ok ? 'Nada sonando' : '—')}</p>
            <p class="cancion-artista">{s.actual?.artista}{s.actual?.album ? ` · ${s.actual.album}` : ''}{s.actual?.anio ? ` · ${s.actual.anio}` : ''}</p>
            {s.len > 0 && (
              <div class="progreso-cancion">
                <div class="barra" role="progressbar" aria-label="Avance de la canción" aria-valuemin={0} aria-valuemax={Math.round(s.len / 1000)} aria-valuenow={Math.round(pos / 1000)}>
                  <div class="relleno" style={{ width: `${(fraccion * 100).toFixed(1)}%` }} />
                </div>
                <span class="tiempos">{mmss(pos / 1000)} / {mmss(s.len / 1000)} · quedan <strong>{mmss((s.len - pos) / 1000)}</strong></span>
              </div>
            )}
            <p class="siguiente"><span class="tenue">Después:</span> <span data-prueba="siguiente">{nombre_pista(s.siguiente)}</span></p>
          </div>
        </div>
      </Tarjeta>

      <Tarjeta titulo={`Esperando salir (${estado.pendientes.length})`} id="t-pendientes" clase="pendientes">
        {estado.pendientes.length === 0 ? (
          <p class="tenue">Nada en espera.</p>
        ) : (
          <ul class="lista-pendientes" data-prueba="pendientes">
            {estado.pendientes.map((p) => (
              <li key={p.id} class={p.cancelado ? 'cancelado' : ''} data-id={p.id}>
                <div class="falta" aria-label="Falta">{p.falta === null ? '…' : mmss(Math.max(0, p.falta - desde))}</div>
                <div class="detalle">
                  <strong>{p.tipo}</strong>{p.locutor && <span class="etiqueta">{p.locutor}</span>}{p.cancelado && <span class="etiqueta peligro">Cancelado</span>}
                  <span class="tenue"> · {p.modo} · desde {p.desde}</span>
                  <p class="texto-corto">{p.texto}</p>
                </div>
                {p.url && <Escuchar url={p.url} que={p.texto} />}
                {!p.cancelado && (
                  <Accion clase="peligro" etiqueta={`Cancelar ${p.tipo}: ${p.texto.slice(0, 40)}`} accion={() => enviar(`/api/pendientes/${p.id}/cancelar`)}>Cancelar</Accion>
                )}
              </li>
            ))}
          </ul>
        )}
      </Tarjeta>

      <Tarjeta titulo="Lo que viene" id="t-viene" clase="viene">
        <dl class="proximos">
          <dt>Locutor automático</dt>
          <dd data-prueba="auto">
            {auto_falta === null ? 'Apagado' : estado.auto_trabajando ? 'Preparando…' : estado.auto_cede ? 'Cede el paso a una sección' : estado.auto_pausa ? `En silencio hasta ${estado.auto_pausa}` : `en ${mmss(auto_falta)}`}
          </dd>
          <dt>Hora exacta</dt>
          <dd>{estado.hora_proxima ?? 'Apagada'}</dd>
          {estado.turno_silencio && (<><dt>Turnos</dt><dd>En silencio hasta {estado.turno_silencio}</dd></>)}
          {estado.cruce !== null && (<><dt>Cruce aprendido</dt><dd>{estado.cruce.toFixed(1)} s</dd></>)}
        </dl>
        <h3>Publicidad</h3>
        {estado.proximos.length === 0 ? <p class="tenue">Ningún anuncio programado.</p> : (
          <ul class="simple" data-prueba="proximos-anuncios">
            {estado.proximos.map((a) => <li key={a.id + a.hora}><span class="hora">{a.hora.slice(11)}</span> {a.nombre} <span class="tenue">{a.hora.slice(0, 10)}</span></li>)}
          </ul>
        )}
        <h3>Secciones</h3>
        <ProximasSecciones />
      </Tarjeta>

      <Tarjeta titulo="Últimas salidas" id="t-historial" clase="ultimas">
        {estado.historial.length === 0 ? <p class="tenue">Aún no salió nada.</p> : (
          <ul class="historial-corto" data-prueba="historial">
            {estado.historial.map((h, i) => (
              <li key={i} class={h.ok ? '' : h.error === CANCELADO ? 'cancelado' : 'fallo'}>
                <span class="hora">{h.hora.slice(11, 16)}</span>
                <span class={`marca-ok ${h.ok ? 'si' : 'no'}`} aria-label={h.ok ? 'Salió' : 'No salió'}>{h.ok ? '✓' : h.error === CANCELADO ? '–' : '✗'}</span>
                <span><strong>{h.tipo}</strong> {h.texto}{!h.ok && h.error && (h.error === CANCELADO ? <em class="tenue"> — cancelada</em> : <em class="error-texto"> — {h.error}</em>)}</span>
              </li>
            ))}
          </ul>
        )}
        {estado.auto_textos.length > 0 && (
          <details>
            <summary>Lo último que dijo el locutor automático</summary>
            <ul class="simple">{estado.auto_textos.map((t, i) => <li key={i}><span class="hora">{t.hora}</span> <span class="tenue">{t.pista}</span> {t.texto}</li>)}</ul>
          </details>
        )}
      </Tarjeta>
      </div>
    </div>
  );
}

function ProximasSecciones() {
  const { estado } = useConsola();
  const filas = Object.entries(estado?.prog ?? {})
    .filter(([, p]) => p.proxima || p.trabajando)
    .sort((a, b) => (a[1].proxima ?? '').localeCompare(b[1].proxima ?? ''));
  if (filas.length === 0) return <p class="tenue">Ninguna sección programada.</p>;
  return (
    <ul class="simple">
      {filas.slice(0, 6).map(([k, p]) => (
        <li key={k}>
          <span class="hora">{p.proxima ? p.proxima.slice(11) : '—'}</span> {NOMBRE_SEG[k] ?? k}
          {p.trabajando && <span class="etiqueta">preparando</span>}
          {p.pausa && <span class="tenue"> · en silencio hasta {p.pausa}</span>}
        </li>
      ))}
    </ul>
  );
}

export function Microfono() {
  const { estado } = useConsola();
  if (!estado || estado.programa !== 'radioboss') return null;
  const mic = estado.sonando.mic;
  return (
    <div class="microfono">
      <Accion clase={mic ? 'mic abierto' : 'mic'} aria-pressed={!!mic} accion={() => enviar('/api/rb/mic', { on: !mic })}>
        {mic ? '● Micrófono abierto' : 'Micrófono cerrado'}
      </Accion>
      {mic === null && <small class="tenue">¿?</small>}
    </div>
  );
}

// One pending file heard in the page, without a full player in the row.
let escuchando: HTMLAudioElement | null = null;
function Escuchar(p: { url: string; que: string }) {
  const [suena, setSuena] = useState(false);
  useEffect(() => () => { if (escuchando?.dataset.url === p.url) escuchando.pause(); }, [p.url]);
  return (
    <button type="button" class="secundario" aria-pressed={suena} aria-label={`${suena ? 'Parar' : 'Escuchar'}: ${p.que.slice(0, 40)}`}
      onClick={() => {
        if (suena && escuchando) { escuchando.pause(); setSuena(false); return; }
        escuchando?.pause();
        const a = new Audio(p.url);
        a.dataset.url = p.url;
        a.onended = a.onpause = () => setSuena(false);
        escuchando = a;
        a.play().then(() => setSuena(true)).catch(() => setSuena(false));
      }}>
      {suena ? '■ Parar' : '▶ Escuchar'}
    </button>
  );
}
