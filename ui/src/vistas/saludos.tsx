// Listeners' greetings from the voice service: read, heard, put on air, marked.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Area, Modo, Numero, Opciones, Tarjeta } from '../comun';
import { useConsola } from '../contexto';
import type { Registro } from '../tipos';

export function Saludos() {
  const { avisar, config, guardar_config } = useConsola();
  const [datos, setDatos] = useState<Registro | null>(null);
  const [fallo, setFallo] = useState('');
  const [textos, setTextos] = useState<Record<string, string>>({});
  const [audios, setAudios] = useState<Record<string, string>>({});
  const [personas, setPersonas] = useState<Registro[]>([]);
  const [persona, setPersona] = useState('');
  const cargar = useCallback(() => leer<Registro>('/api/saludos').then((d) => { setDatos(d); setFallo(''); }).catch((e) => setFallo(e.message)), []);
  useEffect(() => { cargar(); leer<Registro[]>('/api/personas').then(setPersonas).catch(() => {}); }, [cargar]);
  const modo = config?.saludos_modo ?? 'entre';
  const nivel = config?.saludos_nivel ?? 25;
  const ganancia = config?.saludos_ganancia ?? 0;
  const lista: Registro[] = datos?.saludos ?? [];
  return (
    <div class="pila">
      <Tarjeta titulo="Cómo salen" id="t-como-saludos">
        <div class="fila">
          <Modo valor={modo} cambiar={(v) => guardar_config({ saludos_modo: v }).catch((e) => avisar(e.message))} />
          <Numero etiqueta="Música bajo la voz (%)" valor={nivel} min={0} max={100} cambiar={(v) => guardar_config({ saludos_nivel: v }).catch((e) => avisar(e.message))} />
          <Numero etiqueta="Ganancia (dB)" valor={ganancia} paso={0.5} cambiar={(v) => guardar_config({ saludos_ganancia: v }).catch((e) => avisar(e.message))} />
          <Opciones etiqueta="Locutor" valor={persona} cambiar={setPersona} opciones={[['', 'Ninguno'], ...personas.map((p) => [p.id, p.nombre] as [string, string])]} />
        </div>
        {datos?.url_completa && <p class="tenue">Los oyentes escriben en <code>{datos.url_completa}</code></p>}
      </Tarjeta>
      <Tarjeta titulo={`Saludos (${datos?.pendientes ?? 0} por leer)`} id="t-saludos">
        <button type="button" class="secundario" onClick={cargar}>Actualizar</button>
        {fallo && <p class="alerta" role="alert">{fallo}</p>}
        {lista.length === 0 && !fallo && <p class="tenue">No hay saludos.</p>}
        <ul class="saludos">
          {lista.map((s) => {
            const id = String(s.id);
            const texto = textos[id] ?? s.texto_ia ?? s.mensaje ?? '';
            return (
              <li key={id} class={`saludo ${s.estado}`}>
                <p><span class="etiqueta">{s.estado}</span> <strong>Mensaje:</strong> {s.mensaje}</p>
                <Area etiqueta={`Texto para leer (saludo ${id})`} valor={texto} cambiar={(v) => setTextos({ ...textos, [id]: v })} filas={2} />
                {audios[id] && <audio controls src={audios[id]} aria-label={`Grabación del saludo ${id}`} />}
                <div class="botones">
                  <Accion bien="Saludo enviado al aire." accion={async () => {
                    await enviar('/api/saludos/aire', { id: s.id, texto, usar_audio: false, persona_id: persona || null, ganancia, modo, nivel });
                    await cargar();
                  }}>Leer al aire</Accion>
                  {s.audio && <Accion clase="secundario" accion={async () => { const r = await enviar<{ url: string }>(`/api/saludos/${id}/audio`); setAudios({ ...audios, [id]: r.url }); }}>Escuchar grabación</Accion>}
                  {s.audio && <Accion clase="secundario" bien="Grabación enviada al aire." accion={async () => {
                    await enviar('/api/saludos/aire', { id: s.id, texto, usar_audio: true, modo, nivel });
                    await cargar();
                  }}>Grabación al aire</Accion>}
                  <Accion clase="secundario" accion={async () => { await enviar('/api/saludos/estado', { id: s.id, estado: 'emitido', texto }); await cargar(); }}>Marcar leído</Accion>
                  <Accion clase="secundario" accion={async () => { await enviar('/api/saludos/estado', { id: s.id, estado: 'descartado', texto }); await cargar(); }}>Descartar</Accion>
                </div>
              </li>
            );
          })}
        </ul>
      </Tarjeta>
    </div>
  );
}
