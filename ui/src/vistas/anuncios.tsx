// Advertising: the list with each ad's next slot, the editor, airing by hand, proof of play.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { APP, borrar, ErrorMotor, enviar, leer } from '../api';
import { Accion, Area, Casilla, Dias, Horario, Modo, Numero, Opciones, SelectorVoz, Tarjeta, Texto, Ventanas } from '../comun';
import { useConsola } from '../contexto';
import { Subida } from '../subida';
import type { Registro } from '../tipos';

const NUEVO: Registro = { nombre: '', tipo: 'voz', texto: '', voz_id: null, intencion: '', ganancia: 0, dias: [], horario: { horas: [] }, modo: null, activo: true, archivo: null, nivel_musica: null, pausas: [] };

function hoy(dias = 0): string {
  const d = new Date(Date.now() + dias * 86400000);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export function Anuncios() {
  const { avisar } = useConsola();
  const [lista, setLista] = useState<Registro[] | null>(null);
  const [editado, setEditado] = useState<Registro | null>(null);
  const [desde, setDesde] = useState(hoy(-30));
  const [hasta, setHasta] = useState(hoy());

  const cargar = useCallback(() => leer<Registro[]>('/api/anuncios').then(setLista).catch((e) => avisar(e.message)), [avisar]);
  useEffect(() => { cargar(); }, [cargar]);

  const poner = (c: Registro) => setEditado({ ...editado!, ...c });

  const exportar = async () => {
    const r = await fetch(`/api/historial/anuncios.csv?desde=${desde}&hasta=${hasta}`, { headers: { 'X-App': APP } });
    if (!r.ok) {
      let d = `El motor respondió ${r.status}.`;
      try { d = (await r.json()).detail ?? d; } catch { /* not JSON */ }
      throw new ErrorMotor(d);
    }
    const url = URL.createObjectURL(await r.blob());
    const a = document.createElement('a');
    a.href = url;
    a.download = `publicidad-${desde}-a-${hasta}.csv`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 5000);
  };

  return (
    <div class={`dos-columnas anchas ${editado ? '' : 'sola'}`}>
      <Tarjeta titulo="Anuncios" id="t-anuncios">
        <button type="button" class="primario" data-prueba="nuevo-anuncio" onClick={() => setEditado({ ...NUEVO })}>Nuevo anuncio</button>
        {lista === null ? <p class="tenue">Cargando…</p> : lista.length === 0 ? <p class="tenue">Aún no hay anuncios.</p> : (
          <table class="tabla" data-prueba="anuncios">
            <thead><tr><th scope="col">Nombre</th><th scope="col">Próxima</th><th scope="col">Estado</th><th scope="col"><span class="oculto">Acciones</span></th></tr></thead>
            <tbody>
              {lista.map((a) => (
                <tr key={a.id} class={editado?.id === a.id ? 'elegido' : ''}>
                  <td><button type="button" class="enlace" onClick={() => setEditado(structuredClone(a))}>{a.nombre}</button> <span class="tenue">{a.tipo === 'voz' ? 'voz' : 'audio'}</span></td>
                  <td>{a.proxima ?? '—'}</td>
                  <td>{a.activo ? 'Activo' : <span class="tenue">Pausado</span>}</td>
                  <td class="acciones">
                    <Accion clase="secundario" etiqueta={`Al aire ahora: ${a.nombre}`} accion={async () => {
                      const r = await enviar<{ espera: boolean }>(`/api/anuncios/${a.id}/aire`);
                      avisar(r.espera ? `«${a.nombre}» espera su momento.` : `«${a.nombre}» al aire.`, 'bien');
                    }}>Al aire</Accion>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        <h3>Prueba de emisión</h3>
        <div class="fila">
          <Texto etiqueta="Desde" tipo="date" valor={desde} cambiar={setDesde} />
          <Texto etiqueta="Hasta" tipo="date" valor={hasta} cambiar={setHasta} />
          <Accion clase="secundario" accion={exportar}>Exportar CSV</Accion>
        </div>
      </Tarjeta>
      {editado && (
        <Tarjeta titulo={editado.id ? `Editar: ${editado.nombre}` : 'Nuevo anuncio'} id="t-editor-anuncio">
          <Texto etiqueta="Nombre" max={80} valor={editado.nombre} cambiar={(v) => poner({ nombre: v })} />
          <Casilla etiqueta="Activo (sale en su horario)" valor={editado.activo} cambiar={(v) => poner({ activo: v })} />
          <Opciones etiqueta="Tipo" valor={editado.tipo === 'voz' ? 'voz' : 'audio'} cambiar={(v) => poner({ tipo: v })}
            opciones={[['voz', 'Texto leído por una voz'], ['audio', 'Audio grabado']]} />
          {editado.tipo === 'voz' ? (
            <>
              <Area etiqueta="Texto del anuncio" valor={editado.texto} cambiar={(v) => poner({ texto: v })} filas={4} />
              <div class="fila">
                <SelectorVoz valor={editado.voz_id} cambiar={(v) => poner({ voz_id: v })} />
                <Texto etiqueta="Indicación de voz" valor={editado.intencion} cambiar={(v) => poner({ intencion: v })} />
                <Numero etiqueta="Ganancia (dB)" valor={editado.ganancia} paso={0.5} cambiar={(v) => poner({ ganancia: v })} />
              </div>
            </>
          ) : (
            <>
              <p>{editado.archivo ? <>Audio: <code>{String(editado.archivo).split(/[\\/]/).pop()}</code></> : <span class="tenue">Sin audio todavía.</span>}</p>
              {editado.url && <audio controls preload="none" src={editado.url} aria-label="Escuchar el anuncio" />}
              <Subida<{ archivo: string; url: string }> ruta="/api/subir/anuncio" etiqueta="Subir audio del anuncio"
                listo={(r) => poner({ archivo: r.archivo, url: r.url })} />
            </>
          )}
          <Dias valor={editado.dias} cambiar={(v) => poner({ dias: v })} />
          <Horario valor={editado.horario} cambiar={(v) => poner({ horario: v })} />
          <div class="fila">
            <Modo valor={editado.modo ?? ''} vacio="El de los ajustes" cambiar={(v) => poner({ modo: v || null })} />
            <Numero etiqueta="Música bajo el anuncio (%)" valor={editado.nivel_musica} min={0} max={100} cambiar={(v) => poner({ nivel_musica: v })} ayuda="Vacío: el de los ajustes" />
          </div>
          <Ventanas valor={editado.pausas} cambiar={(v) => poner({ pausas: v })} />
          <div class="botones">
            <Accion data-prueba="guardar-anuncio" bien="Anuncio guardado." accion={async () => {
              const r = await enviar<Registro>('/api/anuncios', editado);
              setEditado(r);
              await cargar();
            }}>Guardar</Accion>
            {editado.id && (
              <Accion clase="peligro" accion={async () => {
                if (!confirm(`¿Borrar el anuncio «${editado.nombre}»?`)) return;
                await borrar(`/api/anuncios/${editado.id}`);
                setEditado(null);
                await cargar();
              }}>Borrar</Accion>
            )}
            <button type="button" class="secundario" onClick={() => setEditado(null)}>Cerrar</button>
          </div>
        </Tarjeta>
      )}
    </div>
  );
}
