// The whole on-air history: filter by words, kind or failures; clear it.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Casilla, Opciones, Tarjeta, Texto } from '../comun';
import { useConsola } from '../contexto';
import type { Entrada } from '../tipos';

const CANCELADO = 'Cancelado antes de salir al aire';

export function Historial() {
  const { avisar, estado } = useConsola();
  const [lista, setLista] = useState<Entrada[] | null>(null);
  const [filtro, setFiltro] = useState('');
  const [tipo, setTipo] = useState('');
  const [fallos, setFallos] = useState(false);
  const cargar = useCallback(() => leer<Entrada[]>('/api/historial').then(setLista).catch((e) => avisar(e.message)), [avisar]);
  // Reload whenever the newest entry of the status changes.
  const ultima = estado?.historial[0]?.hora + (estado?.historial[0]?.texto ?? '');
  useEffect(() => { cargar(); }, [cargar, ultima]);

  const tipos = [...new Set((lista ?? []).map((e) => e.tipo))].sort();
  const f = filtro.trim().toLowerCase();
  const vistas = (lista ?? []).filter((e) => (!tipo || e.tipo === tipo) && (!fallos || !e.ok) &&
    (!f || `${e.texto} ${e.tipo} ${e.error} ${e.modo ?? ''}`.toLowerCase().includes(f)));
  return (
    <Tarjeta>
      <div class="fila filtros">
        <Texto etiqueta="Buscar" valor={filtro} cambiar={setFiltro} placeholder="texto, error…" />
        <Opciones etiqueta="Tipo" valor={tipo} cambiar={setTipo} opciones={[['', 'Todos'], ...tipos.map((t) => [t, t] as [string, string])]} />
        <Casilla etiqueta="Solo lo que no salió" valor={fallos} cambiar={setFallos} />
        <Accion clase="peligro" bien="Historial borrado." accion={async () => {
          if (!confirm('¿Borrar todo el historial de emisión?')) return;
          await enviar('/api/historial/borrar');
          await cargar();
        }}>Borrar historial</Accion>
      </div>
      <p class="tenue" role="status">{lista ? `${vistas.length} de ${lista.length} entradas` : 'Cargando…'}</p>
      <table class="tabla historial" data-prueba="historial-completo">
        <thead><tr><th scope="col">Hora</th><th scope="col">Tipo</th><th scope="col">Texto</th><th scope="col">Modo</th><th scope="col">Resultado</th></tr></thead>
        <tbody>
          {vistas.slice(0, 400).map((e, i) => (
            <tr key={i} class={e.ok || e.error === CANCELADO ? '' : 'fallo'}>
              <td class="hora">{e.hora}</td>
              <td>{e.tipo}</td>
              <td>{e.texto}</td>
              <td>{e.modo ?? ''}</td>
              <td>{e.ok ? 'Salió' : e.error === CANCELADO ? <span class="tenue">Cancelada</span> : <span class="error-texto">{e.error || 'No salió'}</span>}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Tarjeta>
  );
}
