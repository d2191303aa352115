// The effects pad: keys, colours, volume, loop, output device, order by dragging, upload.
// "pc" effects play here through Web Audio; the on-air ones are aired by the engine.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { borrar, enviar, leer, mensaje_de } from '../api';
import { Accion, Casilla, Numero, Opciones, Tarjeta, Texto } from '../comun';
import { useConsola } from '../contexto';
import { audio, dispositivos, guardado, guardar, poner_salida } from '../sonido';
import { Subida } from '../subida';
import type { Registro } from '../tipos';

const SALIDAS: [string, string][] = [['pc', 'En este PC (pad)'], ['encima', 'Al aire, sobre la música'], ['pausa', 'Al aire, pausando la música'], ['corta', 'Al aire, cortando la canción']];

interface Sonando { fuente: AudioBufferSourceNode; ganancia: GainNode }

export function Efectos() {
  const { avisar, refrescar } = useConsola();
  const [lista, setLista] = useState<Registro[] | null>(null);
  const [editado, setEditado] = useState<Registro | null>(null);
  const [activos, setActivos] = useState<Record<string, boolean>>({});
  const [salidas, setSalidas] = useState<MediaDeviceInfo[]>([]);
  const [pref, setPref] = useState(() => guardado('pad', { salida: '', maestro: 100 }));
  const arrastrado = useRef<string | null>(null);
  const buffers = useRef(new Map<string, Promise<AudioBuffer>>());
  const sonando = useRef(new Map<string, Sonando>());
  const maestro = useRef<GainNode | null>(null);

  const cargar = useCallback(() => leer<Registro[]>('/api/efectos').then(setLista).catch((e) => avisar(e.message)), [avisar]);
  useEffect(() => { cargar(); dispositivos('audiooutput').then(setSalidas).catch(() => {}); }, [cargar]);
  useEffect(() => () => { for (const s of sonando.current.values()) s.fuente.stop(); }, []);

  const salida_maestra = () => {
    const ctx = audio();
    if (!maestro.current) {
      maestro.current = ctx.createGain();
      maestro.current.connect(ctx.destination);
    }
    maestro.current.gain.value = pref.maestro / 100;
    return maestro.current;
  };

  const buffer = (e: Registro) => {
    let b = buffers.current.get(e.url);
    if (!b) {
      b = fetch(e.url).then((r) => {
        if (!r.ok) throw new Error(`No se pudo leer el audio de «${e.nombre}».`);
        return r.arrayBuffer();
      }).then((d) => audio().decodeAudioData(d));
      b.catch(() => buffers.current.delete(e.url));
      buffers.current.set(e.url, b);
    }
    return b;
  };

  const parar = (id: string) => {
    const s = sonando.current.get(id);
    if (s) { s.fuente.onended = null; s.fuente.stop(); sonando.current.delete(id); }
    setActivos((a) => ({ ...a, [id]: false }));
  };

  const disparar = async (e: Registro) => {
    if (e.salida === 'encima' || e.salida === 'pausa' || e.salida === 'corta') {
      try {
        await enviar(`/api/efectos/${e.id}/aire`);
        refrescar();
      } catch (x) { avisar(mensaje_de(x)); }
      return;
    }
    // Pressed again while it plays: stop it, the way a cart machine does.
    if (sonando.current.has(e.id)) return parar(e.id);
    try {
      const ctx = audio();
      const b = await buffer(e);
      const g = ctx.createGain();
      g.gain.value = (e.volumen ?? 100) / 100;
      g.connect(salida_maestra());
      const f = ctx.createBufferSource();
      f.buffer = b;
      f.loop = !!e.loop;
      f.connect(g);
      f.onended = () => { sonando.current.delete(e.id); setActivos((a) => ({ ...a, [e.id]: false })); };
      f.start();
      sonando.current.set(e.id, { fuente: f, ganancia: g });
      setActivos((a) => ({ ...a, [e.id]: true }));
    } catch (x) { avisar(mensaje_de(x)); }
  };

  // The pad's keys, while the pad is in view and no field has the focus.
  useEffect(() => {
    const f = (ev: KeyboardEvent) => {
      if (ev.altKey || ev.ctrlKey || ev.metaKey || !lista) return;
      const t = ev.target as HTMLElement;
      if (t.closest('input, textarea, select, [contenteditable]')) return;
      if (ev.key === 'Escape') { for (const id of [...sonando.current.keys()]) parar(id); return; }
      const e = lista.find((x) => x.tecla && String(x.tecla).toLowerCase() === ev.key.toLowerCase());
      if (e) { ev.preventDefault(); disparar(e); }
    };
    addEventListener('keydown', f);
    return () => removeEventListener('keydown', f);
  });

  const guardar_efecto = async (e: Registro) => {
    const { id, nombre, color, tecla, volumen, salida, loop, nivel_musica } = e;
    await enviar('/api/efectos/guardar', { id, nombre, color, tecla, volumen, salida, loop, nivel_musica });
    await cargar();
  };
  const ordenar = async (ids: string[]) => {
    setLista((l) => ids.map((id) => l!.find((x) => x.id === id)!));
    try { await enviar('/api/efectos/guardar', { orden: ids }); } catch (x) { avisar(mensaje_de(x)); }
    await cargar();
  };
  const mover = (id: string, a: number) => {
    const ids = lista!.map((x) => x.id);
    const i = ids.indexOf(id);
    const j = i + a;
    if (j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j], ids[i]];
    ordenar(ids);
  };

  return (
    <div class={`dos-columnas anchas ${editado ? '' : 'sola'}`}>
      <Tarjeta titulo="Pad" id="t-pad">
        <div class="fila">
          <Opciones etiqueta="Salida de audio del pad" valor={pref.salida} opciones={[['', 'La predeterminada'], ...salidas.filter((d) => d.deviceId !== 'default').map((d, i) => [d.deviceId, d.label || `Salida ${i + 1}`] as [string, string])]}
            cambiar={async (v) => {
              try { await poner_salida(audio(), v); const p = { ...pref, salida: v }; setPref(p); guardar('pad', p); } catch (x) { avisar(mensaje_de(x)); }
            }} />
          <Numero etiqueta="Volumen general (%)" valor={pref.maestro} min={0} max={150} cambiar={(v) => { const p = { ...pref, maestro: v ?? 100 }; setPref(p); guardar('pad', p); if (maestro.current) maestro.current.gain.value = p.maestro / 100; }} />
          <button type="button" class="secundario" onClick={() => { for (const id of [...sonando.current.keys()]) parar(id); }}>Parar todo (Esc)</button>
        </div>
        {lista === null ? <p class="tenue">Cargando…</p> : lista.length === 0 ? <p class="tenue">Sube un sonido para empezar.</p> : (
          <ul class="pad" data-prueba="pad">
            {lista.map((e) => (
              <li key={e.id} draggable
                onDragStart={(ev) => { arrastrado.current = e.id; ev.dataTransfer?.setData('text/plain', e.id); }}
                onDragOver={(ev) => ev.preventDefault()}
                onDrop={(ev) => {
                  ev.preventDefault();
                  const de = arrastrado.current;
                  arrastrado.current = null;
                  if (!de || de === e.id) return;
                  const ids = lista.map((x) => x.id).filter((x) => x !== de);
                  ids.splice(ids.indexOf(e.id), 0, de);
                  ordenar(ids);
                }}>
                <button type="button" class={`tecla-pad ${activos[e.id] ? 'activa' : ''}`} style={{ '--color': e.color }}
                  aria-pressed={!!activos[e.id]} data-efecto={e.id} onClick={() => disparar(e)}>
                  <span class="nombre-pad">{e.nombre}</span>
                  <span class="meta-pad">{e.tecla ? <kbd>{e.tecla}</kbd> : null} {e.salida !== 'pc' && e.salida ? 'AIRE' : ''}{e.loop ? ' ⟳' : ''}</span>
                </button>
                <div class="mini-botones">
                  <button type="button" class="mini" aria-label={`Mover ${e.nombre} antes`} onClick={() => mover(e.id, -1)}>◀</button>
                  <button type="button" class="mini" aria-label={`Ajustes de ${e.nombre}`} onClick={() => setEditado(structuredClone(e))}>⚙</button>
                  <button type="button" class="mini" aria-label={`Mover ${e.nombre} después`} onClick={() => mover(e.id, 1)}>▶</button>
                </div>
              </li>
            ))}
          </ul>
        )}
        <Subida<Registro> ruta="/api/subir/efecto" etiqueta="Subir sonido al pad" listo={async (r) => { await cargar(); setEditado(r); }} />
      </Tarjeta>
      {editado && (
        <Tarjeta titulo={`Efecto: ${editado.nombre}`} id="t-efecto">
          <Texto etiqueta="Nombre" max={40} valor={editado.nombre} cambiar={(v) => setEditado({ ...editado, nombre: v })} />
          <div class="fila">
            <Texto etiqueta="Tecla" max={1} valor={editado.tecla} cambiar={(v) => setEditado({ ...editado, tecla: v.slice(-1) })} />
            <div class="campo"><label for="color-efecto">Color</label><input id="color-efecto" type="color" value={editado.color} onInput={(e) => setEditado({ ...editado, color: (e.target as HTMLInputElement).value })} /></div>
            <Numero etiqueta="Volumen (%)" valor={editado.volumen} min={0} max={150} cambiar={(v) => setEditado({ ...editado, volumen: v ?? 100 })} />
          </div>
          <Opciones etiqueta="Dónde suena" valor={editado.salida ?? 'pc'} opciones={SALIDAS} cambiar={(v) => setEditado({ ...editado, salida: v })} />
          {editado.salida !== 'pc' && <Numero etiqueta="Música bajo el efecto (%)" valor={editado.nivel_musica} min={0} max={100} ayuda="Vacío: el de los ajustes" cambiar={(v) => setEditado({ ...editado, nivel_musica: v })} />}
          <Casilla etiqueta="Repetir en bucle (pad)" valor={editado.loop} cambiar={(v) => setEditado({ ...editado, loop: v })} />
          <div class="botones">
            <Accion data-prueba="guardar-efecto" bien="Efecto guardado." accion={async () => { await guardar_efecto(editado); }}>Guardar</Accion>
            <Accion clase="peligro" accion={async () => {
              if (!confirm(`¿Borrar el efecto «${editado.nombre}»?`)) return;
              parar(editado.id);
              await borrar(`/api/efectos/${editado.id}`);
              setEditado(null);
              await cargar();
            }}>Borrar</Accion>
            <button type="button" class="secundario" onClick={() => setEditado(null)}>Cerrar</button>
          </div>
        </Tarjeta>
      )}
    </div>
  );
}
