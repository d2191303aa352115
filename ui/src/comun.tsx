// Pieces every view shares: labelled fields, an action button that reports the engine's
// error text, the mode list, weekdays, no-talk windows and schedules.
import type { ComponentChildren, JSX } from 'preact';
import { useState } from 'preact/hooks';
import { mensaje_de } from './api';
import { useConsola } from './contexto';
import { DIAS, type Registro } from './tipos';

let siguiente_id = 0;
export const nuevo_id = (p = 'c') => `${p}${++siguiente_id}`;

export function Campo(p: { etiqueta: string; children: (id: string) => ComponentChildren; ayuda?: string }) {
  const [id] = useState(() => nuevo_id());
  return (
    <div class="campo">
      <label for={id}>{p.etiqueta}</label>
      {p.children(id)}
      {p.ayuda && <small class="ayuda">{p.ayuda}</small>}
    </div>
  );
}

export function Texto(p: { etiqueta: string; valor: string | null | undefined; cambiar: (v: string) => void; tipo?: string; ayuda?: string; placeholder?: string; max?: number }) {
  return (
    <Campo etiqueta={p.etiqueta} ayuda={p.ayuda}>
      {(id) => (
        <input id={id} type={p.tipo ?? 'text'} value={p.valor ?? ''} placeholder={p.placeholder} maxLength={p.max}
          onInput={(e) => p.cambiar((e.target as HTMLInputElement).value)} />
      )}
    </Campo>
  );
}

export function Numero(p: { etiqueta: string; valor: number | null | undefined; cambiar: (v: number | null) => void; min?: number; max?: number; paso?: number; ayuda?: string }) {
  return (
    <Campo etiqueta={p.etiqueta} ayuda={p.ayuda}>
      {(id) => (
        <input id={id} type="number" value={p.valor ?? ''} min={p.min} max={p.max} step={p.paso ?? 1}
          onInput={(e) => {
            const t = (e.target as HTMLInputElement).value;
            p.cambiar(t === '' ? null : Number(t));
          }} />
      )}
    </Campo>
  );
}

export function Area(p: { etiqueta: string; valor: string | null | undefined; cambiar: (v: string) => void; filas?: number; ayuda?: string }) {
  return (
    <Campo etiqueta={p.etiqueta} ayuda={p.ayuda}>
      {(id) => (
        <textarea id={id} rows={p.filas ?? 3} value={p.valor ?? ''} onInput={(e) => p.cambiar((e.target as HTMLTextAreaElement).value)} />
      )}
    </Campo>
  );
}

export function Opciones(p: { etiqueta: string; valor: string | null | undefined; cambiar: (v: string) => void; opciones: [string, string][]; ayuda?: string }) {
  return (
    <Campo etiqueta={p.etiqueta} ayuda={p.ayuda}>
      {(id) => (
        <select id={id} value={p.valor ?? ''} onChange={(e) => p.cambiar((e.target as HTMLSelectElement).value)}>
          {p.opciones.map(([k, n]) => (
            <option value={k} key={k}>{n}</option>
          ))}
        </select>
      )}
    </Campo>
  );
}

export function Casilla(p: { etiqueta: string; valor: boolean | null | undefined; cambiar: (v: boolean) => void }) {
  const [id] = useState(() => nuevo_id());
  return (
    <div class="casilla">
      <input id={id} type="checkbox" checked={!!p.valor} onChange={(e) => p.cambiar((e.target as HTMLInputElement).checked)} />
      <label for={id}>{p.etiqueta}</label>
    </div>
  );
}

// The on-air modes the engine offers for its playout program, in its order and words.
export function Modo(p: { etiqueta?: string; valor: string | null | undefined; cambiar: (v: string) => void; vacio?: string }) {
  const { estado } = useConsola();
  const modos = estado?.modos ?? {};
  const ok = estado?.modos_ok ?? Object.keys(modos);
  const opciones: [string, string][] = ok.map((k) => [k, modos[k] ?? k]);
  if (p.vacio !== undefined) opciones.unshift(['', p.vacio]);
  return <Opciones etiqueta={p.etiqueta ?? 'Cómo sale al aire'} valor={p.valor ?? ''} cambiar={p.cambiar} opciones={opciones} />;
}

export function SelectorVoz(p: { etiqueta?: string; valor: string | null | undefined; cambiar: (v: string | null) => void }) {
  const { voces } = useConsola();
  const opciones: [string, string][] = [['', 'La del servicio']].concat(
    voces.map((v) => [v.id, v.nombre ? `${v.nombre}${v.genero ? ` (${v.genero})` : ''}` : v.id]),
  ) as [string, string][];
  if (p.valor && !voces.some((v) => v.id === p.valor)) opciones.push([p.valor, p.valor]);
  return <Opciones etiqueta={p.etiqueta ?? 'Voz'} valor={p.valor ?? ''} cambiar={(v) => p.cambiar(v || null)} opciones={opciones} />;
}

export function Dias(p: { etiqueta?: string; valor: number[] | null | undefined; cambiar: (v: number[]) => void }) {
  const dias = p.valor ?? [];
  const [base] = useState(() => nuevo_id('dia'));
  return (
    <fieldset class="dias">
      <legend>{p.etiqueta ?? 'Días'} <small>(ninguno: todos)</small></legend>
      {DIAS.map((d, i) => {
        const id = `${base}-${i}`;
        return (
          <span key={i} class="dia">
            <input type="checkbox" id={id} checked={dias.includes(i)}
              onChange={(e) => {
                const si = (e.target as HTMLInputElement).checked;
                p.cambiar(si ? [...dias, i].sort() : dias.filter((x) => x !== i));
              }} />
            <label for={id}>{d}</label>
          </span>
        );
      })}
    </fieldset>
  );
}

// No-talk windows: days, from (inside) and until (outside), may cross midnight.
export function Ventanas(p: { etiqueta?: string; valor: Registro[] | null | undefined; cambiar: (v: Registro[]) => void }) {
  const lista = p.valor ?? [];
  const poner = (i: number, c: Registro) => p.cambiar(lista.map((v, j) => (j === i ? { ...v, ...c } : v)));
  return (
    <fieldset class="ventanas">
      <legend>{p.etiqueta ?? 'Sin voz (ventanas de silencio)'}</legend>
      {lista.length === 0 && <p class="tenue">Ninguna.</p>}
      {lista.map((v, i) => (
        <div class="ventana" key={i}>
          <Dias etiqueta={`Días de la ventana ${i + 1}`} valor={v.dias} cambiar={(d) => poner(i, { dias: d })} />
          <Texto etiqueta="Desde" tipo="time" valor={v.desde} cambiar={(t) => poner(i, { desde: t })} />
          <Texto etiqueta="Hasta" tipo="time" valor={v.hasta} cambiar={(t) => poner(i, { hasta: t })} />
          <button type="button" class="secundario" onClick={() => p.cambiar(lista.filter((_, j) => j !== i))}>Quitar ventana {i + 1}</button>
        </div>
      ))}
      <button type="button" class="secundario" onClick={() => p.cambiar([...lista, { dias: [], desde: '13:00', hasta: '14:00' }])}>Añadir ventana</button>
    </fieldset>
  );
}

// A schedule: a list of times, or every so many minutes between two times.
export function Horario(p: { valor: Registro | null | undefined; cambiar: (v: Registro) => void }) {
  const h = p.valor ?? { horas: [] };
  const intervalo = h.tipo === 'intervalo';
  const [nueva, setNueva] = useState('08:00');
  const horas: string[] = Array.isArray(h.horas) ? h.horas : [];
  const cada = h.cada_seg ? h.cada_seg / 60 : (h.cada ?? 30);
  return (
    <fieldset class="horario">
      <legend>Horario</legend>
      <Opciones etiqueta="Forma" valor={intervalo ? 'intervalo' : 'lista'}
        opciones={[['lista', 'A horas fijas'], ['intervalo', 'Cada cierto tiempo']]}
        cambiar={(v) => p.cambiar(v === 'intervalo' ? { tipo: 'intervalo', desde: '07:00', hasta: '22:00', cada_seg: 1800 } : { horas })} />
      {intervalo ? (
        <div class="fila">
          <Numero etiqueta="Cada (minutos)" valor={cada} min={0.5} paso={0.5} cambiar={(m) => p.cambiar({ ...h, cada_seg: Math.round((m ?? 30) * 60), cada: undefined })} />
          <Casilla etiqueta="Todo el día" valor={h.todo_dia} cambiar={(t) => p.cambiar({ ...h, todo_dia: t })} />
          {!h.todo_dia && <Texto etiqueta="Desde" tipo="time" valor={h.desde ?? '07:00'} cambiar={(t) => p.cambiar({ ...h, desde: t })} />}
          {!h.todo_dia && <Texto etiqueta="Hasta" tipo="time" valor={h.hasta ?? '22:00'} cambiar={(t) => p.cambiar({ ...h, hasta: t })} />}
        </div>
      ) : (
        <div>
          <ul class="horas" aria-label="Horas">
            {horas.length === 0 && <li class="tenue">Sin horas.</li>}
            {horas.map((t) => (
              <li key={t}>
                {t}{' '}
                <button type="button" class="mini" aria-label={`Quitar ${t}`} onClick={() => p.cambiar({ ...h, horas: horas.filter((x) => x !== t) })}>×</button>
              </li>
            ))}
          </ul>
          <div class="fila">
            <Texto etiqueta="Hora nueva" tipo="time" valor={nueva} cambiar={setNueva} />
            <button type="button" class="secundario" onClick={() => nueva && !horas.includes(nueva) && p.cambiar({ ...h, horas: [...horas, nueva].sort() })}>Añadir hora</button>
          </div>
        </div>
      )}
    </fieldset>
  );
}

// A button for an action of the engine: busy while it runs, its failure shown in the engine's words.
export function Accion(p: { accion: () => Promise<unknown>; children: ComponentChildren; clase?: string; bien?: string; deshabilitado?: boolean; etiqueta?: string } & Omit<JSX.HTMLAttributes<HTMLButtonElement>, 'onClick' | 'class'>) {
  const { avisar, refrescar } = useConsola();
  const [ocupado, setOcupado] = useState(false);
  const { accion, children, clase, bien, deshabilitado, etiqueta, ...resto } = p;
  return (
    <button type="button" {...resto} class={clase ?? 'primario'} aria-label={etiqueta} disabled={ocupado || deshabilitado} aria-busy={ocupado}
      onClick={async () => {
        setOcupado(true);
        try {
          await accion();
          if (bien) avisar(bien, 'bien');
          refrescar();
        } catch (e) {
          avisar(mensaje_de(e));
        } finally {
          setOcupado(false);
        }
      }}>
      {ocupado && <span class="girando" aria-hidden="true" />}
      {children}
    </button>
  );
}

export function Tarjeta(p: { titulo?: string; children: ComponentChildren; clase?: string; id?: string }) {
  return (
    <section class={`tarjeta ${p.clase ?? ''}`} aria-labelledby={p.titulo && p.id ? p.id : undefined}>
      {p.titulo && <h2 id={p.id}>{p.titulo}</h2>}
      {p.children}
    </section>
  );
}

export function mmss(seg: number | null | undefined): string {
  if (seg === null || seg === undefined || !isFinite(seg)) return '—';
  const s = Math.max(0, Math.round(seg));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${String(r).padStart(2, '0')}` : `${m}:${String(r).padStart(2, '0')}`;
}
