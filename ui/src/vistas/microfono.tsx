// The microphone processor: input device, noise gate, equaliser, compressor, output device,
// level meters. All of it in the page (Web Audio); the engine plays no part.
import { useEffect, useRef, useState } from 'preact/hooks';
import { mensaje_de } from '../api';
import { Casilla, nuevo_id, Opciones, Tarjeta } from '../comun';
import { useConsola } from '../contexto';
import { dispositivos, guardado, guardar } from '../sonido';

interface Ajustes {
  entrada: string;
  salida: string;
  compuerta: boolean;
  umbral_compuerta: number; // dBFS
  graves: number; medios: number; agudos: number; // dB
  comp_umbral: number; comp_ratio: number; comp_ataque: number; comp_relajo: number;
  ganancia: number; // dB after the compressor
}

const DEFECTO: Ajustes = { entrada: '', salida: '', compuerta: true, umbral_compuerta: -50, graves: 0, medios: 0, agudos: 0, comp_umbral: -24, comp_ratio: 4, comp_ataque: 0.005, comp_relajo: 0.2, ganancia: 0 };

interface Cadena {
  ctx: AudioContext;
  flujo: MediaStream;
  compuerta: GainNode;
  graves: BiquadFilterNode; medios: BiquadFilterNode; agudos: BiquadFilterNode;
  comp: DynamicsCompressorNode;
  salida: GainNode;
  med_entrada: AnalyserNode; med_salida: AnalyserNode;
  elemento: HTMLAudioElement;
}

const db = (x: number) => (x > 0 ? 20 * Math.log10(x) : -100);
const lineal = (d: number) => Math.pow(10, d / 20);

function nivel(a: AnalyserNode, datos: Float32Array<ArrayBuffer>): number {
  a.getFloatTimeDomainData(datos);
  let pico = 0;
  for (const v of datos) pico = Math.max(pico, Math.abs(v));
  return db(pico);
}

function Deslizador(p: { etiqueta: string; valor: number; min: number; max: number; paso: number; unidad: string; cambiar: (v: number) => void }) {
  const [id] = useState(() => nuevo_id('des'));
  return (
    <div class="campo deslizador">
      <label for={id}>{p.etiqueta}: <strong>{p.valor}{p.unidad}</strong></label>
      <input id={id} type="range" min={p.min} max={p.max} step={p.paso} value={p.valor} onInput={(e) => p.cambiar(Number((e.target as HTMLInputElement).value))} />
    </div>
  );
}

function Medidor(p: { etiqueta: string; valor: number }) {
  const v = Math.max(-60, Math.min(0, p.valor));
  return (
    <div class="medidor">
      <span>{p.etiqueta}</span>
      <meter min={-60} max={0} low={-18} high={-6} optimum={-30} value={v} aria-label={`Nivel de ${p.etiqueta}`} />
      <span class="tenue">{p.valor <= -99 ? '−∞' : `${Math.round(p.valor)} dB`}</span>
    </div>
  );
}

export function Microfono() {
  const { avisar } = useConsola();
  const [a, setA] = useState<Ajustes>(() => guardado('microfono', DEFECTO));
  const [entradas, setEntradas] = useState<MediaDeviceInfo[]>([]);
  const [salidas, setSalidas] = useState<MediaDeviceInfo[]>([]);
  const [encendido, setEncendido] = useState(false);
  const [niveles, setNiveles] = useState({ entrada: -100, salida: -100, cerrada: false });
  const cadena = useRef<Cadena | null>(null);

  const listar = () => {
    dispositivos('audioinput').then(setEntradas).catch(() => {});
    dispositivos('audiooutput').then(setSalidas).catch(() => {});
  };
  useEffect(listar, []);
  useEffect(() => () => apagar(), []);

  const poner = (c: Partial<Ajustes>) => {
    const n = { ...a, ...c };
    setA(n);
    guardar('microfono', n);
    aplicar(n);
  };

  const aplicar = (n: Ajustes) => {
    const c = cadena.current;
    if (!c) return;
    const t = c.ctx.currentTime;
    c.graves.gain.setTargetAtTime(n.graves, t, 0.02);
    c.medios.gain.setTargetAtTime(n.medios, t, 0.02);
    c.agudos.gain.setTargetAtTime(n.agudos, t, 0.02);
    c.comp.threshold.setTargetAtTime(n.comp_umbral, t, 0.02);
    c.comp.ratio.setTargetAtTime(n.comp_ratio, t, 0.02);
    c.comp.attack.setTargetAtTime(n.comp_ataque, t, 0.02);
    c.comp.release.setTargetAtTime(n.comp_relajo, t, 0.02);
    c.salida.gain.setTargetAtTime(lineal(n.ganancia), t, 0.02);
  };

  const apagar = () => {
    const c = cadena.current;
    cadena.current = null;
    if (!c) return;
    c.flujo.getTracks().forEach((t) => t.stop());
    c.elemento.pause();
    c.ctx.close().catch(() => {});
    setEncendido(false);
  };

  const encender = async () => {
    apagar();
    try {
      const flujo = await navigator.mediaDevices.getUserMedia({
        audio: { deviceId: a.entrada ? { exact: a.entrada } : undefined, echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      });
      const ctx = new AudioContext({ latencyHint: 'interactive' });
      const fuente = ctx.createMediaStreamSource(flujo);
      const med_entrada = ctx.createAnalyser();
      const compuerta = ctx.createGain();
      const graves = new BiquadFilterNode(ctx, { type: 'lowshelf', frequency: 150 });
      const medios = new BiquadFilterNode(ctx, { type: 'peaking', frequency: 1500, Q: 0.9 });
      const agudos = new BiquadFilterNode(ctx, { type: 'highshelf', frequency: 6000 });
      const comp = ctx.createDynamicsCompressor();
      const salida = ctx.createGain();
      const med_salida = ctx.createAnalyser();
      const destino = ctx.createMediaStreamDestination();
      fuente.connect(med_entrada);
      fuente.connect(compuerta).connect(graves).connect(medios).connect(agudos).connect(comp).connect(salida);
      salida.connect(med_salida);
      salida.connect(destino);
      // Through an audio element, so the output device can be chosen.
      const elemento = new Audio();
      elemento.srcObject = destino.stream;
      const conSalida = elemento as HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };
      if (a.salida && conSalida.setSinkId) await conSalida.setSinkId(a.salida);
      await elemento.play().catch(() => {});
      cadena.current = { ctx, flujo, compuerta, graves, medios, agudos, comp, salida, med_entrada, med_salida, elemento };
      aplicar(a);
      setEncendido(true);
      listar(); // labels are only given once the microphone is allowed
    } catch (e) {
      avisar(`No se pudo abrir el micrófono: ${mensaje_de(e)}`);
    }
  };

  // Meters and gate, about 30 times a second.
  const ajustes = useRef(a);
  ajustes.current = a;
  useEffect(() => {
    if (!encendido) return;
    const d = new Float32Array(2048);
    let cerrada = false;
    const r = setInterval(() => {
      const c = cadena.current;
      if (!c) return;
      const ent = nivel(c.med_entrada, d);
      const n = ajustes.current;
      // A gate with hysteresis: opens 3 dB above the threshold, closes at it.
      if (n.compuerta) {
        if (cerrada && ent > n.umbral_compuerta + 3) cerrada = false;
        else if (!cerrada && ent < n.umbral_compuerta) cerrada = true;
      } else cerrada = false;
      c.compuerta.gain.setTargetAtTime(cerrada ? 0 : 1, c.ctx.currentTime, cerrada ? 0.08 : 0.005);
      setNiveles({ entrada: ent, salida: nivel(c.med_salida, d), cerrada });
    }, 33);
    return () => clearInterval(r);
  }, [encendido]);

  const opciones = (l: MediaDeviceInfo[], nombre: string): [string, string][] => [['', 'El predeterminado'], ...l.filter((x) => x.deviceId !== 'default').map((x, i) => [x.deviceId, x.label || `${nombre} ${i + 1}`] as [string, string])];

  return (
    <div class="dos-columnas">
      <Tarjeta titulo="Micrófono" id="t-mic">
        <Opciones etiqueta="Entrada" valor={a.entrada} opciones={opciones(entradas, 'Micrófono')} cambiar={(v) => poner({ entrada: v })} />
        <Opciones etiqueta="Salida" valor={a.salida} opciones={opciones(salidas, 'Salida')} cambiar={(v) => poner({ salida: v })} />
        <div class="botones">
          {encendido ? <button type="button" class="peligro" onClick={apagar}>Apagar procesador</button>
            : <button type="button" class="primario" data-prueba="encender-mic" onClick={encender}>Encender procesador</button>}
        </div>
        <div class="medidores" data-prueba="medidores">
          <Medidor etiqueta="entrada" valor={niveles.entrada} />
          <Medidor etiqueta="salida" valor={niveles.salida} />
          <p class="tenue" role="status">{encendido ? (niveles.cerrada ? 'Compuerta cerrada' : 'Compuerta abierta') : 'Apagado'}</p>
        </div>
      </Tarjeta>
      <Tarjeta titulo="Proceso" id="t-proceso">
        <fieldset>
          <legend>Compuerta de ruido</legend>
          <Casilla etiqueta="Activada" valor={a.compuerta} cambiar={(v) => poner({ compuerta: v })} />
          <Deslizador etiqueta="Umbral de la compuerta" valor={a.umbral_compuerta} min={-80} max={-10} paso={1} unidad=" dB" cambiar={(v) => poner({ umbral_compuerta: v })} />
        </fieldset>
        <fieldset>
          <legend>Ecualizador</legend>
          <Deslizador etiqueta="Graves" valor={a.graves} min={-12} max={12} paso={0.5} unidad=" dB" cambiar={(v) => poner({ graves: v })} />
          <Deslizador etiqueta="Medios" valor={a.medios} min={-12} max={12} paso={0.5} unidad=" dB" cambiar={(v) => poner({ medios: v })} />
          <Deslizador etiqueta="Agudos" valor={a.agudos} min={-12} max={12} paso={0.5} unidad=" dB" cambiar={(v) => poner({ agudos: v })} />
        </fieldset>
        <fieldset>
          <legend>Compresor</legend>
          <Deslizador etiqueta="Umbral del compresor" valor={a.comp_umbral} min={-60} max={0} paso={1} unidad=" dB" cambiar={(v) => poner({ comp_umbral: v })} />
          <Deslizador etiqueta="Relación" valor={a.comp_ratio} min={1} max={20} paso={0.5} unidad=":1" cambiar={(v) => poner({ comp_ratio: v })} />
          <Deslizador etiqueta="Ataque" valor={a.comp_ataque} min={0} max={0.2} paso={0.001} unidad=" s" cambiar={(v) => poner({ comp_ataque: v })} />
          <Deslizador etiqueta="Relajación" valor={a.comp_relajo} min={0.01} max={1} paso={0.01} unidad=" s" cambiar={(v) => poner({ comp_relajo: v })} />
          <Deslizador etiqueta="Ganancia de salida" valor={a.ganancia} min={-12} max={24} paso={0.5} unidad=" dB" cambiar={(v) => poner({ ganancia: v })} />
        </fieldset>
        <button type="button" class="secundario" onClick={() => poner({ ...DEFECTO, entrada: a.entrada, salida: a.salida })}>Valores iniciales</button>
      </Tarjeta>
    </div>
  );
}
