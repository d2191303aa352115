#include "voz/pagina_oyentes.h"

namespace ondivox::voz {

// Recording: the microphone's samples captured in the page and sent as a 16-bit mono WAV,
// which the service turns into MP3 (a browser's own recorder gives formats it cannot read).
const char* const PAGINA_OYENTES = R"PAGINA(<!doctype html>
<html lang="es"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Envía tu saludo</title>
<style>
body{font-family:system-ui,sans-serif;max-width:34em;margin:2em auto;padding:0 1em;color:#222}
input,textarea,button{font:inherit;width:100%;box-sizing:border-box;margin:.3em 0;padding:.5em}
button{cursor:pointer}#estado{min-height:1.5em}
</style></head><body>
<h1>Envía tu saludo</h1>
<label>Tu nombre <input id="nombre" maxlength="60" autocomplete="name"></label>
<label>Tu mensaje <textarea id="mensaje" rows="4" maxlength="400"></textarea></label>
<button id="grabar" type="button">Grabar audio (hasta 60 s)</button>
<button id="enviar" type="button">Enviar saludo</button>
<p id="estado" role="status"></p>
<script>
"use strict";
const estado = t => document.getElementById("estado").textContent = t;
let wav = null, grabando = null;
function aWav(trozos, frecuencia) {
  let n = trozos.reduce((s, t) => s + t.length, 0);
  const b = new DataView(new ArrayBuffer(44 + 2 * n));
  const txt = (o, s) => { for (let i = 0; i < s.length; i++) b.setUint8(o + i, s.charCodeAt(i)); };
  txt(0, "RIFF"); b.setUint32(4, 36 + 2 * n, true); txt(8, "WAVE"); txt(12, "fmt ");
  b.setUint32(16, 16, true); b.setUint16(20, 1, true); b.setUint16(22, 1, true);
  b.setUint32(24, frecuencia, true); b.setUint32(28, 2 * frecuencia, true);
  b.setUint16(32, 2, true); b.setUint16(34, 16, true); txt(36, "data"); b.setUint32(40, 2 * n, true);
  let o = 44;
  for (const t of trozos) for (const x of t) { b.setInt16(o, Math.max(-1, Math.min(1, x)) * 32767, true); o += 2; }
  return new Uint8Array(b.buffer);
}
document.getElementById("grabar").onclick = async () => {
  const boton = document.getElementById("grabar");
  if (grabando) { grabando(); return; }
  try {
    const flujo = await navigator.mediaDevices.getUserMedia({audio: true});
    const ctx = new AudioContext();
    const fuente = ctx.createMediaStreamSource(flujo);
    const proc = ctx.createScriptProcessor(4096, 1, 1);
    const trozos = [];
    proc.onaudioprocess = e => trozos.push(new Float32Array(e.inputBuffer.getChannelData(0)));
    fuente.connect(proc); proc.connect(ctx.destination);
    const tope = setTimeout(() => grabando && grabando(), 60000);
    grabando = () => {
      clearTimeout(tope); proc.disconnect(); fuente.disconnect();
      flujo.getTracks().forEach(t => t.stop());
      wav = aWav(trozos, ctx.sampleRate); ctx.close(); grabando = null;
      boton.textContent = "Grabar de nuevo"; estado("Audio listo para enviar.");
    };
    boton.textContent = "Detener grabación"; estado("Grabando…");
  } catch (e) { estado("No se pudo usar el micrófono."); }
};
document.getElementById("enviar").onclick = async () => {
  const cuerpo = {nombre: document.getElementById("nombre").value,
                  mensaje: document.getElementById("mensaje").value};
  if (wav) { let s = ""; for (let i = 0; i < wav.length; i += 8192) s += String.fromCharCode.apply(null, wav.subarray(i, i + 8192)); cuerpo.audio = btoa(s); }
  estado("Enviando…");
  try {
    const r = await fetch("/oyentes/saludo", {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(cuerpo)});
    const d = await r.json().catch(() => ({}));
    if (r.ok) { estado("¡Gracias! Tu saludo llegó a la radio."); wav = null; document.getElementById("mensaje").value = ""; }
    else estado(d.detail || "No se pudo enviar.");
  } catch (e) { estado("No se pudo enviar."); }
};
</script></body></html>
)PAGINA";

}  // namespace ondivox::voz
