// The time announcer: how often and in which voice; heard in the page or said now.
import { useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Casilla, Modo, Numero, Opciones, SelectorVoz, Tarjeta, Texto, Ventanas } from '../comun';
import { useConsola } from '../contexto';
import type { Registro } from '../tipos';

export function Hora() {
  const { config, estado, guardar_config } = useConsola();
  const [f, setF] = useState<Registro | null>(null);
  const [personas, setPersonas] = useState<Registro[]>([]);
  const [prueba, setPrueba] = useState<{ texto: string; url: string } | null>(null);
  useEffect(() => { if (config && !f) setF(structuredClone(config.hora ?? {})); }, [config, f]);
  useEffect(() => { leer<Registro[]>('/api/personas').then(setPersonas).catch(() => {}); }, []);
  if (!f) return <p class="tenue">Cargando…</p>;
  const poner = (c: Registro) => setF({ ...f, ...c });
  return (
    <div class="dos-columnas sola angosta">
      <Tarjeta titulo="Hora exacta" id="t-hora">
        <p>Próxima: <strong>{estado?.hora_proxima ?? 'apagada'}</strong></p>
        <Casilla etiqueta="Decir la hora en automático" valor={f.activo} cambiar={(v) => poner({ activo: v })} />
        <div class="fila">
          <Numero etiqueta="Cada (minutos, desde medianoche)" valor={(f.cada_seg || (f.cada ?? 60) * 60) / 60} min={1} cambiar={(v) => poner({ cada_seg: Math.round((v ?? 60) * 60) })} />
          <Modo valor={f.modo} cambiar={(v) => poner({ modo: v })} />
          <Numero etiqueta="Música bajo la voz (%)" valor={f.nivel_musica} min={0} max={100} cambiar={(v) => poner({ nivel_musica: v })} />
        </div>
        <div class="fila">
          <Casilla etiqueta="Con el locutor del turno" valor={f.usar_turno} cambiar={(v) => poner({ usar_turno: v })} />
          <Opciones etiqueta="Locutor" valor={f.persona_id ?? ''} cambiar={(v) => poner({ persona_id: v || null })}
            opciones={[['', 'Ninguno (voz de abajo)'], ...personas.map((p) => [p.id, p.nombre] as [string, string])]} />
        </div>
        <div class="fila">
          <SelectorVoz valor={f.voz_id} cambiar={(v) => poner({ voz_id: v })} />
          <Texto etiqueta="Indicación de voz" valor={f.intencion} cambiar={(v) => poner({ intencion: v })} />
          <Numero etiqueta="Ganancia (dB)" valor={f.ganancia} paso={0.5} cambiar={(v) => poner({ ganancia: v })} />
        </div>
        <Casilla etiqueta="Decir el nombre de la emisora" valor={f.emisora} cambiar={(v) => poner({ emisora: v })} />
        <Casilla etiqueta="Variar la forma de decirla" valor={f.variar !== false} cambiar={(v) => poner({ variar: v })} />
        <Ventanas valor={f.pausas} cambiar={(v) => poner({ pausas: v })} />
        <div class="botones">
          <Accion bien="Hora exacta guardada." accion={async () => { await guardar_config({ hora: f }); setF(null); }}>Guardar</Accion>
          <Accion clase="secundario" accion={async () => setPrueba(await enviar('/api/hora/probar'))}>Escuchar la próxima</Accion>
          <Accion clase="secundario" bien="La hora sale al aire." accion={async () => setPrueba(await enviar('/api/hora/ahora'))}>Decir la hora ahora</Accion>
        </div>
        {prueba && <div class="escucha"><p>{prueba.texto}</p>{prueba.url && <audio controls autoPlay src={prueba.url} aria-label="Escuchar la hora" />}</div>}
      </Tarjeta>
    </div>
  );
}
