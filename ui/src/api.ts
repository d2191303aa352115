// Every request to the engine: the X-App header it demands, JSON bodies, and its `detail`
// text as the error the operator reads.

export const APP = 'ondivox';

export class ErrorMotor extends Error {
  constructor(mensaje: string, readonly estado = 0) {
    super(mensaje);
  }
}

// The engine's own sentence when it gave one; otherwise a plain one of ours.
async function detalle(r: Response): Promise<string> {
  try {
    const d = await r.json();
    if (d && typeof d.detail === 'string' && d.detail) return d.detail;
    if (d && Array.isArray(d.detail)) return d.detail.map((x: { msg?: string }) => x.msg ?? String(x)).join('; ');
  } catch {
    /* not JSON */
  }
  return `El motor respondió ${r.status}.`;
}

export async function pedir<T = any>(
  metodo: 'GET' | 'POST' | 'DELETE',
  ruta: string,
  cuerpo?: unknown,
  espera_ms = 0,
): Promise<T> {
  const control = espera_ms > 0 ? new AbortController() : undefined;
  const reloj = control ? setTimeout(() => control.abort(), espera_ms) : undefined;
  let r: Response;
  try {
    r = await fetch(ruta, {
      method: metodo,
      headers: { 'X-App': APP, ...(cuerpo !== undefined ? { 'Content-Type': 'application/json' } : {}) },
      body: cuerpo !== undefined ? JSON.stringify(cuerpo) : metodo === 'POST' ? '{}' : undefined,
      cache: 'no-store',
      signal: control?.signal,
    });
  } catch {
    throw new ErrorMotor('El motor no responde. ¿Está en marcha?');
  } finally {
    if (reloj) clearTimeout(reloj);
  }
  if (!r.ok) throw new ErrorMotor(await detalle(r), r.status);
  return (await r.json()) as T;
}

export const leer = <T = any>(ruta: string) => pedir<T>('GET', ruta);
export const enviar = <T = any>(ruta: string, cuerpo: unknown = {}) => pedir<T>('POST', ruta, cuerpo);
export const borrar = (ruta: string) => pedir('DELETE', ruta);

// An audio file sent as the raw body, its name in X-Nombre; progress as a fraction 0..1.
export function subir<T = any>(ruta: string, archivo: File, progreso?: (f: number) => void): Promise<T> {
  return new Promise((bien, mal) => {
    const x = new XMLHttpRequest();
    x.open('POST', ruta);
    x.setRequestHeader('X-App', APP);
    x.setRequestHeader('X-Nombre', encodeURIComponent(archivo.name));
    x.upload.onprogress = (e) => {
      if (e.lengthComputable && progreso) progreso(e.loaded / e.total);
    };
    x.onload = () => {
      let d: any = null;
      try {
        d = JSON.parse(x.responseText);
      } catch {
        /* not JSON */
      }
      if (x.status >= 200 && x.status < 300) bien(d as T);
      else mal(new ErrorMotor(d && typeof d.detail === 'string' ? d.detail : `El motor respondió ${x.status}.`, x.status));
    };
    x.onerror = () => mal(new ErrorMotor('El motor no responde. ¿Está en marcha?'));
    x.send(archivo);
  });
}

export function mensaje_de(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
