// The real engine for the browser tests: its own data folder, the peers' process beside it,
// every outside address on loopback. Ended by pid.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

export async function hasta(condicion, limite_ms = 15000, que = 'la condición') {
  const fin = Date.now() + limite_ms;
  for (;;) {
    const v = await condicion().catch(() => undefined);
    if (v) return v;
    if (Date.now() > fin) throw new Error(`No se cumplió a tiempo: ${que}`);
    await esperar(100);
  }
}

export class Motor {
  constructor(programa, pares) {
    this.programa = programa;
    this.pares_programa = pares;
    this.raiz = mkdtempSync(join(tmpdir(), 'ondivox-consola-'));
    this.appdata = join(this.raiz, 'appdata');
    this.datos = join(this.appdata, 'Ondivox');
  }

  async iniciar_pares() {
    this.pares = spawn(this.pares_programa, [this.datos], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lineas = createInterface({ input: this.pares.stdout });
    this.respuestas = [];
    this.lineas.on('line', (l) => this.respuestas.push(l));
    const primera = await hasta(async () => this.respuestas[0], 10000, 'los pares en marcha');
    const p = JSON.parse(primera);
    this.servicio = p.servicio;
    this.radioboss = p.radioboss;
  }

  // A line to the peers' process, answered "hecho ...".
  async orden(texto) {
    const n = this.respuestas.filter((l) => l === `hecho ${texto}`).length;
    this.pares.stdin.write(`${texto}\n`);
    await hasta(async () => this.respuestas.filter((l) => l === `hecho ${texto}`).length > n, 5000, texto);
  }

  async iniciar() {
    const muerto = 'http://127.0.0.1:9';
    const entorno = {
      PATH: process.env.PATH,
      APPDATA: this.appdata,
      HOME: this.raiz,
      XDG_CONFIG_HOME: join(this.raiz, 'config'),
      ONDIVOX_SERVICIO_URL: this.servicio,
      ONDIVOX_ACTUALIZACION_URL: muerto,
      ONDIVOX_GEOCODIFICACION_URL: muerto,
      ONDIVOX_MUSICBRAINZ_URL: muerto,
      ONDIVOX_WIKIPEDIA_URL: muerto,
      ONDIVOX_DEEZER_URL: muerto,
      ONDIVOX_ITUNES_URL: muerto,
      ONDIVOX_NOTICIAS_URL: muerto,
    };
    for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS', 'LSAN_OPTIONS']) if (process.env[k]) entorno[k] = process.env[k];
    rmSync(join(this.datos, 'puerto.txt'), { force: true });
    this.proceso = spawn(this.programa, ['--segundo-plano'], { env: entorno, stdio: ['ignore', 'inherit', 'inherit'] });
    this.puerto = await hasta(async () => {
      const p = Number(readFileSync(join(this.datos, 'puerto.txt'), 'utf8').trim());
      const r = await fetch(`http://127.0.0.1:${p}/api/hola`);
      return (await r.json()).app === 'ondivox' ? p : undefined;
    }, 30000, 'el motor en marcha');
    this.url = `http://127.0.0.1:${this.puerto}/`;
  }

  async parar() {
    if (!this.proceso || this.proceso.exitCode !== null) return;
    const fin = new Promise((r) => this.proceso.once('exit', r));
    process.kill(this.proceso.pid, 'SIGKILL');
    await fin;
  }

  async api(metodo, ruta, cuerpo) {
    const r = await fetch(this.url + ruta.replace(/^\//, ''), {
      method: metodo,
      headers: { 'X-App': 'ondivox', 'Content-Type': 'application/json' },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
    });
    const d = await r.json();
    if (!r.ok) throw new Error(`${metodo} ${ruta}: ${r.status} ${JSON.stringify(d)}`);
    return d;
  }

  async cerrar() {
    await this.parar();
    if (this.pares && this.pares.exitCode === null) {
      const fin = new Promise((r) => this.pares.once('exit', r));
      this.pares.stdin.end();
      await Promise.race([fin, esperar(3000)]);
      if (this.pares.exitCode === null) process.kill(this.pares.pid, 'SIGKILL');
    }
    rmSync(this.raiz, { recursive: true, force: true });
  }
}
