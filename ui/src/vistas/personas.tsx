// Announcer personas (voice, style, photo, colour) and the weekly grid of their shifts.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { borrar, enviar, leer } from '../api';
import { Accion, Area, Campo, Casilla, Dias, Modo, Numero, Opciones, SelectorVoz, Tarjeta, Texto, Ventanas } from '../comun';
import { useConsola } from '../contexto';
import { DIAS, type Registro } from '../tipos';

const COLORES = ['#22d3ee', '#ec4899', '#a855f7', '#f59e0b', '#10b981', '#3b82f6', '#ef4444', '#84cc16'];

// A photo made small enough for the persona record (a data URL under 400 000 characters).
function foto_pequena(archivo: File): Promise<string> {
  return new Promise((bien, mal) => {
    const img = new Image();
    img.onload = () => {
      const lado = 192;
      const c = document.createElement('canvas');
      c.width = c.height = lado;
      const x = c.getContext('2d')!;
      const m = Math.min(img.width, img.height);
      x.drawImage(img, (img.width - m) / 2, (img.height - m) / 2, m, m, 0, 0, lado, lado);
      URL.revokeObjectURL(img.src);
      bien(c.toDataURL('image/jpeg', 0.85));
    };
    img.onerror = () => mal(new Error('Esa imagen no se puede abrir.'));
    img.src = URL.createObjectURL(archivo);
  });
}

function minutos(t: string | undefined): number {
  const m = /^(\d\d):(\d\d)$/.exec(t ?? '');
  return m ? Number(m[1]) * 60 + Number(m[2]) : -1;
}

export function Personas() {
  const { avisar, config, guardar_config } = useConsola();
  const [personas, setPersonas] = useState<Registro[]>([]);
  const [editada, setEditada] = useState<Registro | null>(null);
  const [turnos, setTurnos] = useState<Registro | null>(null);
  const cargar = useCallback(() => leer<Registro[]>('/api/personas').then(setPersonas).catch((e) => avisar(e.message)), [avisar]);
  useEffect(() => { cargar(); }, [cargar]);
  useEffect(() => { if (config && !turnos) setTurnos(structuredClone(config.turnos ?? { activo: false, lista: [], pausas: [] })); }, [config, turnos]);
  const poner = (c: Registro) => setEditada({ ...editada!, ...c });
  const lista: Registro[] = turnos?.lista ?? [];
  const poner_turno = (i: number, c: Registro) => setTurnos({ ...turnos!, lista: lista.map((t, j) => (j === i ? { ...t, ...c } : t)) });
  const persona = (id: string) => personas.find((p) => p.id === id);

  return (
    <div class="pila">
      <div class={`dos-columnas anchas ${editada ? '' : 'sola'}`}>
        <Tarjeta titulo="Locutores" id="t-personas">
          <button type="button" class="primario" onClick={() => setEditada({ nombre: '', voz_id: null, intencion: '', estilo: '', personalidad: '', frases: '', ganancia: 0, color: COLORES[personas.length % 8], foto: '' })}>Nuevo locutor</button>
          <ul class="personas">
            {personas.length === 0 && <li class="tenue">Aún no hay locutores.</li>}
            {personas.map((p) => (
              <li key={p.id}>
                <button type="button" class="persona" onClick={() => setEditada(structuredClone(p))} aria-current={editada?.id === p.id ? 'true' : undefined}>
                  {p.foto ? <img src={p.foto} alt="" width={40} height={40} /> : <span class="sin-foto" style={{ background: p.color }} aria-hidden="true">{String(p.nombre).slice(0, 1)}</span>}
                  <span>{p.nombre}<small class="tenue"> {p.estilo}</small></span>
                </button>
              </li>
            ))}
          </ul>
        </Tarjeta>
        {editada && (
          <Tarjeta titulo={editada.id ? `Editar: ${editada.nombre}` : 'Nuevo locutor'} id="t-editor-persona">
            <div class="fila">
              <Texto etiqueta="Nombre" max={40} valor={editada.nombre} cambiar={(v) => poner({ nombre: v })} />
              <Campo etiqueta="Color">{(id) => <input id={id} type="color" value={typeof editada.color === 'string' ? editada.color : COLORES[0]} onInput={(e) => poner({ color: (e.target as HTMLInputElement).value })} />}</Campo>
            </div>
            <div class="fila">
              {editada.foto && <img class="foto" src={editada.foto} alt={`Foto de ${editada.nombre}`} width={72} height={72} />}
              <Campo etiqueta="Foto">{(id) => <input id={id} type="file" accept="image/*" onChange={async (e) => {
                const a = (e.target as HTMLInputElement).files?.[0];
                if (a) try { poner({ foto: await foto_pequena(a) }); } catch (x) { avisar((x as Error).message); }
              }} />}</Campo>
              {editada.foto && <button type="button" class="secundario" onClick={() => poner({ foto: '' })}>Quitar foto</button>}
            </div>
            <div class="fila">
              <SelectorVoz valor={editada.voz_id} cambiar={(v) => poner({ voz_id: v })} />
              <Texto etiqueta="Indicación de voz" valor={editada.intencion} cambiar={(v) => poner({ intencion: v })} />
              <Numero etiqueta="Ganancia (dB)" valor={editada.ganancia} paso={0.5} cambiar={(v) => poner({ ganancia: v })} />
            </div>
            <Texto etiqueta="Estilo" valor={editada.estilo} cambiar={(v) => poner({ estilo: v })} />
            <Area etiqueta="Personalidad" valor={editada.personalidad} cambiar={(v) => poner({ personalidad: v })} />
            <Area etiqueta="Frases propias" valor={editada.frases} cambiar={(v) => poner({ frases: v })} filas={2} />
            <div class="botones">
              <Accion bien="Locutor guardado." accion={async () => { setEditada(await enviar('/api/personas', editada)); await cargar(); }}>Guardar</Accion>
              {editada.id && <Accion clase="peligro" accion={async () => {
                if (!confirm(`¿Borrar a ${editada.nombre}?`)) return;
                await borrar(`/api/personas/${editada.id}`);
                setEditada(null);
                await cargar();
              }}>Borrar</Accion>}
              <button type="button" class="secundario" onClick={() => setEditada(null)}>Cerrar</button>
            </div>
          </Tarjeta>
        )}
      </div>
      {turnos && (
        <Tarjeta titulo="Turnos" id="t-turnos">
          <Casilla etiqueta="Turnos activos (el locutor del turno habla en automático)" valor={turnos.activo} cambiar={(v) => setTurnos({ ...turnos, activo: v })} />
          <Semana lista={lista} persona={persona} />
          {lista.map((t, i) => (
            <fieldset class="turno" key={i} style={{ borderLeftColor: persona(t.persona_id)?.color ?? 'transparent' }}>
              <legend>Turno {i + 1}: {persona(t.persona_id)?.nombre ?? 'sin locutor'}</legend>
              <div class="fila">
                <Opciones etiqueta="Locutor" valor={t.persona_id ?? ''} cambiar={(v) => poner_turno(i, { persona_id: v })}
                  opciones={[['', 'Elige…'], ...personas.map((p) => [p.id, p.nombre] as [string, string])]} />
                <Texto etiqueta="Desde" tipo="time" valor={t.desde} cambiar={(v) => poner_turno(i, { desde: v })} />
                <Texto etiqueta="Hasta" tipo="time" valor={t.hasta} cambiar={(v) => poner_turno(i, { hasta: v })} />
                <Casilla etiqueta="Activo" valor={t.activo !== false} cambiar={(v) => poner_turno(i, { activo: v })} />
              </div>
              <Dias etiqueta={`Días del turno ${i + 1}`} valor={t.dias} cambiar={(v) => poner_turno(i, { dias: v })} />
              <div class="fila">
                <Numero etiqueta="Cada (minutos)" valor={t.cada_seg ? t.cada_seg / 60 : null} min={0.5} paso={0.5} cambiar={(v) => poner_turno(i, { cada_seg: v === null ? undefined : Math.round(v * 60) })} />
                <Modo valor={t.modo ?? ''} vacio="El del locutor automático" cambiar={(v) => poner_turno(i, { modo: v || undefined })} />
                <Texto etiqueta="Tema del programa" valor={t.tema} cambiar={(v) => poner_turno(i, { tema: v })} />
              </div>
              <div class="botones">
                <button type="button" class="secundario" disabled={i === 0} onClick={() => { const l = [...lista]; [l[i - 1], l[i]] = [l[i], l[i - 1]]; setTurnos({ ...turnos, lista: l }); }}>Subir</button>
                <button type="button" class="secundario" onClick={() => setTurnos({ ...turnos, lista: lista.filter((_, j) => j !== i) })}>Quitar turno</button>
              </div>
            </fieldset>
          ))}
          <button type="button" class="secundario" onClick={() => setTurnos({ ...turnos, lista: [...lista, { persona_id: personas[0]?.id ?? '', dias: [0, 1, 2, 3, 4], desde: '06:00', hasta: '10:00', activo: true }] })}>Añadir turno</button>
          <Ventanas etiqueta="Sin voz en todos los turnos" valor={turnos.pausas} cambiar={(v) => setTurnos({ ...turnos, pausas: v })} />
          <div class="botones">
            <Accion bien="Turnos guardados." accion={async () => { await guardar_config({ turnos }); setTurnos(null); }}>Guardar turnos</Accion>
          </div>
        </Tarjeta>
      )}
    </div>
  );
}

// The week at a glance: each day a row of 24 hours, each shift a coloured band.
function Semana(p: { lista: Registro[]; persona: (id: string) => Registro | undefined }) {
  const bandas = (dia: number) => {
    const r: { ini: number; fin: number; t: Registro }[] = [];
    for (const t of p.lista) {
      if (t.activo === false) continue;
      const a = minutos(t.desde), b = minutos(t.hasta);
      if (a < 0 || b < 0 || a === b) continue;
      const dias: number[] = t.dias?.length ? t.dias : [0, 1, 2, 3, 4, 5, 6];
      if (a < b) { if (dias.includes(dia)) r.push({ ini: a, fin: b, t }); }
      else {
        if (dias.includes(dia)) r.push({ ini: a, fin: 1440, t });
        if (dias.includes((dia + 6) % 7)) r.push({ ini: 0, fin: b, t });
      }
    }
    return r;
  };
  return (
    <div class="semana" role="table" aria-label="Turnos de la semana">
      <div class="semana-horas" role="row" aria-hidden="true">
        <span />
        {[0, 3, 6, 9, 12, 15, 18, 21].map((h) => <span key={h} style={{ left: `calc(3rem + (100% - 3rem) * ${h / 24})` }}>{String(h).padStart(2, '0')}</span>)}
      </div>
      {DIAS.map((d, i) => (
        <div class="semana-dia" role="row" key={d}>
          <span class="semana-nombre" role="rowheader">{d}</span>
          <div class="semana-franja" role="cell">
            {bandas(i).map((b, j) => {
              const pe = p.persona(b.t.persona_id);
              return (
                <span key={j} class="banda" title={`${pe?.nombre ?? '?'} ${b.t.desde}–${b.t.hasta}`}
                  style={{ left: `${(b.ini / 1440) * 100}%`, width: `${((b.fin - b.ini) / 1440) * 100}%`, background: pe?.color ?? '#888' }}>
                  {pe?.nombre ?? '?'}
                </span>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
}
