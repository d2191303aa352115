// Updates: the offer with its notes, the download's progress, the start.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { enviar, leer } from '../api';
import { Accion, Tarjeta } from '../comun';
import { useConsola } from '../contexto';
import type { Registro } from '../tipos';

const ESTADOS: Record<string, string> = { descargando: 'Descargando…', instalando: 'Instalando…', reiniciando: 'Reiniciando…', instalador: 'Abriendo el instalador…' };

export function Actualizacion() {
  const { avisar } = useConsola();
  const [a, setA] = useState<Registro | null>(null);
  const cargar = useCallback(() => leer<Registro>('/api/actualizacion').then(setA).catch((e) => avisar(e.message)), [avisar]);
  useEffect(() => { cargar(); }, [cargar]);
  // While it works, follow it.
  useEffect(() => {
    if (!a?.estado) return;
    const r = setTimeout(cargar, 1000);
    return () => clearTimeout(r);
  }, [a, cargar]);
  if (!a) return <p class="tenue">Cargando…</p>;
  const info = a.info;
  const fr = a.total > 0 ? a.progreso / a.total : 0;
  return (
    <Tarjeta titulo={`Versión instalada: ${a.version}`} id="t-version">
      <p class="tenue">{a.revisado ? `Última revisión: ${new Date(a.revisado * 1000).toLocaleString('es')}` : 'Aún no se revisó.'}</p>
      {a.error && <p class="alerta" role="alert">{a.error}</p>}
      {info ? (
        <div class="oferta">
          <h3>Hay una versión nueva: {info.ultima ?? info.version} {info.obligatoria && <span class="etiqueta peligro">obligatoria</span>}</h3>
          <p class="tenue">{info.clase === 'parche' ? 'Parche' : 'Instalador completo'}{info.tam ? `, ${(info.tam / 1048576).toFixed(1)} MB` : ''}</p>
          {Array.isArray(info.notas) && info.notas.length > 0 && <ul>{info.notas.map((n: unknown, i: number) => <li key={i}>{typeof n === 'string' ? n : JSON.stringify(n)}</li>)}</ul>}
        </div>
      ) : <p>No hay ninguna actualización ofrecida.</p>}
      {a.estado && (
        <div>
          <p role="status">{ESTADOS[a.estado] ?? a.estado}</p>
          <div class="barra" role="progressbar" aria-label="Descarga" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fr * 100)}>
            <div class="relleno" style={{ width: `${fr * 100}%` }} />
          </div>
        </div>
      )}
      <div class="botones">
        <Accion clase="secundario" accion={async () => setA(await enviar('/api/actualizar', { accion: 'buscar' }))}>Buscar ahora</Accion>
        {info && !a.estado && <Accion accion={async () => setA(await enviar('/api/actualizar', { accion: 'iniciar' }))}>Actualizar</Accion>}
      </div>
    </Tarjeta>
  );
}
