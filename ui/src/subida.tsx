// An audio file chosen or dropped, sent with a progress bar.
import { useState } from 'preact/hooks';
import { mensaje_de, subir } from './api';
import { nuevo_id } from './comun';
import { useConsola } from './contexto';

export const TIPOS_AUDIO = '.mp3,.wav,.ogg,.m4a,.aac,.flac';

export function Subida<T>(p: { ruta: string; etiqueta: string; listo: (r: T, archivo: File) => void }) {
  const { avisar } = useConsola();
  const [progreso, setProgreso] = useState<number | null>(null);
  const [encima, setEncima] = useState(false);
  const [id] = useState(() => nuevo_id('subida'));
  const enviar = async (archivo: File | undefined) => {
    if (!archivo) return;
    setProgreso(0);
    try {
      const r = await subir<T>(p.ruta, archivo, setProgreso);
      p.listo(r, archivo);
    } catch (e) {
      avisar(mensaje_de(e));
    } finally {
      setProgreso(null);
    }
  };
  return (
    <div class={`zona-subida ${encima ? 'encima' : ''}`}
      onDragOver={(e) => { e.preventDefault(); setEncima(true); }}
      onDragLeave={() => setEncima(false)}
      onDrop={(e) => { e.preventDefault(); setEncima(false); enviar(e.dataTransfer?.files[0]); }}>
      <label for={id}>{p.etiqueta}</label>
      <input id={id} type="file" accept={TIPOS_AUDIO} disabled={progreso !== null}
        onChange={(e) => { const i = e.target as HTMLInputElement; enviar(i.files?.[0]); i.value = ''; }} />
      <small class="tenue">o arrastra aquí un archivo mp3, wav, ogg, m4a, aac o flac (hasta 60 MB)</small>
      {progreso !== null && (
        <div class="barra" role="progressbar" aria-label="Subiendo" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(progreso * 100)}>
          <div class="relleno" style={{ width: `${progreso * 100}%` }} />
        </div>
      )}
    </div>
  );
}
