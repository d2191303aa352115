// The page's own audio: one AudioContext for the effects pad, with a chosen output device.

let contexto: AudioContext | null = null;

export function audio(): AudioContext {
  if (!contexto) contexto = new AudioContext({ latencyHint: 'interactive' });
  if (contexto.state === 'suspended') contexto.resume().catch(() => {});
  return contexto;
}

type ConSalida = { setSinkId?: (id: string) => Promise<void> };

export async function poner_salida(ctx: AudioContext | HTMLMediaElement, id: string): Promise<void> {
  const s = ctx as unknown as ConSalida;
  if (!s.setSinkId) throw new Error('Este navegador no deja elegir la salida de audio.');
  await s.setSinkId(id);
}

export async function dispositivos(clase: 'audioinput' | 'audiooutput'): Promise<MediaDeviceInfo[]> {
  if (!navigator.mediaDevices?.enumerateDevices) return [];
  return (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === clase);
}

export function guardado<T>(clave: string, defecto: T): T {
  try {
    const t = localStorage.getItem(`ondivox.${clave}`);
    return t ? { ...defecto, ...JSON.parse(t) } : defecto;
  } catch {
    return defecto;
  }
}

export function guardar(clave: string, valor: unknown) {
  try {
    localStorage.setItem(`ondivox.${clave}`, JSON.stringify(valor));
  } catch {
    /* private mode */
  }
}
