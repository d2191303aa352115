// The programmed sections: each one's schedule and voice, tried in the page or aired at once.
import { useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Area, Casilla, Dias, Horario, Modo, Numero, Opciones, SelectorVoz, Tarjeta, Texto, Ventanas } from '../comun';
import { useConsola } from '../contexto';
import { NOMBRE_SEG, SEGMENTOS_PROG, type Registro } from '../tipos';

const CAMPOS = ['activo', 'dias', 'horario', 'modo', 'nivel_musica', 'ganancia', 'persona_id', 'voz_id', 'segundos', 'pausas', 'lista', 'ligas', 'umbral', 'usar_audio'];

function limpio(r: Registro | undefined): Registro {
  const v: Registro = {};
  for (const c of CAMPOS) v[c] = r?.[c] ?? null;
  v.activo = !!v.activo;
  return v;
}

export function Secciones() {
  const { config, estado, guardar_config } = useConsola();
  const [elegida, setElegida] = useState('clima');
  const [f, setF] = useState<Registro | null>(null);
  const [personas, setPersonas] = useState<Registro[]>([]);
  const [prueba, setPrueba] = useState<{ texto: string; url: string } | null>(null);
  useEffect(() => { leer<Registro[]>('/api/personas').then(setPersonas).catch(() => {}); }, []);
  useEffect(() => {
    setF(limpio(config?.programacion?.[elegida]));
    setPrueba(null);
  }, [elegida, config]);
  const poner = (c: Registro) => setF({ ...f!, ...c });
  const lista: Registro[] = Array.isArray(f?.lista) ? f!.lista : [];
  const poner_lista = (i: number, c: Registro) => poner({ lista: lista.map((x, j) => (j === i ? { ...x, ...c } : x)) });

  return (
    <div class="lista-editor">
      <nav class="tarjeta sublista" aria-label="Secciones">
        <ul>
          {SEGMENTOS_PROG.map((k) => {
            const p = estado?.prog?.[k];
            const activa = !!config?.programacion?.[k]?.activo;
            return (
              <li key={k}>
                <button type="button" aria-current={k === elegida ? 'true' : undefined} onClick={() => setElegida(k)}>
                  <span class={`punto ${activa ? 'bien' : ''}`} aria-hidden="true" />
                  {NOMBRE_SEG[k]}
                  <small class="tenue">{p?.trabajando ? 'preparando' : p?.proxima ? p.proxima.slice(11) : activa ? 'sin hora' : 'apagada'}</small>
                </button>
              </li>
            );
          })}
        </ul>
      </nav>
      {f && (
        <Tarjeta titulo={NOMBRE_SEG[elegida]} id="t-seccion">
          <Casilla etiqueta="Activa (sale en su horario)" valor={f.activo} cambiar={(v) => poner({ activo: v })} />
          <Dias valor={f.dias} cambiar={(v) => poner({ dias: v })} />
          <Horario valor={f.horario} cambiar={(v) => poner({ horario: v })} />
          <div class="fila">
            <Modo valor={f.modo ?? ''} vacio="Entre canciones" cambiar={(v) => poner({ modo: v || null })} />
            <Numero etiqueta="Música bajo la voz (%)" valor={f.nivel_musica} min={0} max={100} cambiar={(v) => poner({ nivel_musica: v })} />
            <Numero etiqueta="Duración (segundos)" valor={f.segundos} min={0} cambiar={(v) => poner({ segundos: v })} />
          </div>
          <div class="fila">
            <Opciones etiqueta="Locutor" valor={f.persona_id ?? ''} cambiar={(v) => poner({ persona_id: v || null })}
              opciones={[['', 'El del turno o ninguno'], ...personas.map((p) => [p.id, p.nombre] as [string, string])]} />
            <SelectorVoz valor={f.voz_id} cambiar={(v) => poner({ voz_id: v })} />
            <Numero etiqueta="Ganancia (dB)" valor={f.ganancia === '' ? null : f.ganancia} paso={0.5} cambiar={(v) => poner({ ganancia: v })} />
          </div>
          {elegida === 'saludos' && <Casilla etiqueta="Usar la grabación del oyente cuando la haya" valor={f.usar_audio} cambiar={(v) => poner({ usar_audio: v })} />}
          {elegida === 'lluvia' && <Numero etiqueta="Umbral de probabilidad de lluvia (%)" valor={f.umbral} min={0} max={100} cambiar={(v) => poner({ umbral: v })} />}
          {elegida === 'futbol' && <Texto etiqueta="Ligas (códigos separados por comas)" valor={(f.ligas ?? []).join(', ')} placeholder="ecu.1"
            cambiar={(v) => poner({ ligas: v.split(',').map((x) => x.trim()).filter(Boolean) })} />}
          {elegida === 'cumple_oyentes' && (
            <fieldset>
              <legend>Oyentes que cumplen años</legend>
              {lista.map((o, i) => (
                <div class="fila" key={i}>
                  <Texto etiqueta="Nombre" valor={o.nombre} cambiar={(v) => poner_lista(i, { nombre: v })} />
                  <Texto etiqueta="Fecha (MM-DD o AAAA-MM-DD)" valor={o.fecha} cambiar={(v) => poner_lista(i, { fecha: v })} />
                  <Texto etiqueta="De parte de" valor={o.de} cambiar={(v) => poner_lista(i, { de: v })} />
                  <button type="button" class="secundario" onClick={() => poner({ lista: lista.filter((_, j) => j !== i) })}>Quitar</button>
                </div>
              ))}
              <button type="button" class="secundario" onClick={() => poner({ lista: [...lista, { nombre: '', fecha: '', de: '' }] })}>Añadir oyente</button>
            </fieldset>
          )}
          {elegida === 'avisos' && (
            <fieldset>
              <legend>Avisos de la comunidad</legend>
              {lista.map((o, i) => (
                <div class="aviso-comunidad" key={i}>
                  <Area etiqueta={`Aviso ${i + 1}`} valor={o.texto} cambiar={(v) => poner_lista(i, { texto: v })} filas={2} />
                  <div class="fila">
                    <Casilla etiqueta="Vigente" valor={o.activo !== false} cambiar={(v) => poner_lista(i, { activo: v })} />
                    <Texto etiqueta="Hasta el día" tipo="date" valor={o.hasta} cambiar={(v) => poner_lista(i, { hasta: v || undefined })} />
                    <button type="button" class="secundario" onClick={() => poner({ lista: lista.filter((_, j) => j !== i) })}>Quitar</button>
                  </div>
                </div>
              ))}
              <button type="button" class="secundario" onClick={() => poner({ lista: [...lista, { texto: '', activo: true }] })}>Añadir aviso</button>
            </fieldset>
          )}
          <Ventanas valor={f.pausas} cambiar={(v) => poner({ pausas: v })} />
          <div class="botones">
            <Accion data-prueba="guardar-seccion" bien="Sección guardada." accion={() => guardar_config({ programacion: { [elegida]: f } })}>Guardar</Accion>
            <Accion clase="secundario" accion={async () => setPrueba(await enviar(`/api/prog/${elegida}/probar`, f))}>Probar (sin aire)</Accion>
            <Accion clase="secundario" bien="Sección enviada al aire." accion={() => enviar(`/api/prog/${elegida}/aire`, f)}>Al aire ahora</Accion>
          </div>
          {prueba && (
            <div class="escucha">
              <p>{prueba.texto}</p>
              {prueba.url && <audio controls autoPlay src={prueba.url} aria-label="Escuchar la prueba" />}
            </div>
          )}
        </Tarjeta>
      )}
    </div>
  );
}
