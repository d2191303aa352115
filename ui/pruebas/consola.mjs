// The console in a real browser against the real engine, the RadioBoss simulator and the fake
// voice service: what an operator does, checked in the page and in the engine's history.
//   node --test consola.mjs   with ONDIVOX_PROGRAMA, ONDIVOX_PARES, ONDIVOX_CHROMIUM, and
// ONDIVOX_CAPTURAS: where the screenshots go (empty: no screenshots, no accessibility check).
import { AxeBuilder } from '@axe-core/playwright';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { Motor, hasta } from './motor.mjs';

const PROGRAMA = process.env.ONDIVOX_PROGRAMA;
const PARES = process.env.ONDIVOX_PARES;
const CAPTURAS = process.env.ONDIVOX_CAPTURAS;
const CHROMIUM = process.env.ONDIVOX_CHROMIUM || '/usr/bin/chromium';
const VISTAS = ['aire', 'estudio', 'ajustes', 'anuncios', 'historial', 'secciones', 'personas', 'hora', 'saludos', 'actualizacion', 'efectos', 'microfono'];

let motor, navegador, pagina;

async function historial() {
  return motor.api('GET', '/api/historial');
}

async function en_historial(tipo, texto, limite = 15000) {
  return hasta(async () => (await historial()).find((e) => e.tipo === tipo && e.texto.includes(texto)), limite, `«${tipo}: ${texto}» en el historial`);
}

async function ir(vista) {
  await pagina.click(`nav button[data-vista="${vista}"]`);
  await pagina.waitForFunction((v) => location.hash === `#${v}`, vista);
}

// The field whose label reads `etiqueta`, inside `dentro` when given.
const campo = (etiqueta, dentro = pagina) => dentro.getByLabel(etiqueta, { exact: true });

before(async () => {
  assert.ok(PROGRAMA && PARES, 'faltan ONDIVOX_PROGRAMA y ONDIVOX_PARES');
  motor = new Motor(PROGRAMA, PARES);
  await motor.iniciar_pares();
  await motor.iniciar();
  navegador = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  const contexto = await navegador.newContext({ viewport: { width: 1366, height: 768 }, locale: 'es-ES' });
  await contexto.grantPermissions(['microphone'], { origin: motor.url.replace(/\/$/, '') });
  pagina = await contexto.newPage();
  pagina.on('pageerror', (e) => console.error('error de la página:', e.message));
  pagina.on('dialog', (d) => d.accept());
});

after(async () => {
  await navegador?.close();
  await motor?.cerrar();
});

describe('consola', () => {
  test('abre y muestra el estado del motor: la canción del simulador y la hora', async () => {
    const t0 = Date.now();
    await pagina.goto(motor.url);
    await pagina.waitForFunction(() => /\d\d:\d\d/.test(document.querySelector('[data-prueba="reloj"]')?.textContent ?? ''));
    const ms = Date.now() - t0;
    await pagina.getByText('Rayando el sol', { exact: true }).waitFor();
    assert.match(await pagina.textContent('[data-prueba="siguiente"]'), /Juanes — La camisa negra/);
    const tam = readFileSync(join(PROGRAMA, '..', 'ui.html')).length;
    console.log(`medida: página ${tam} bytes; primer estado a los ${ms} ms de abrirla`);
  });

  test('el micrófono de RadioBoss se abre y se cierra desde la cabecera', async () => {
    const boton = pagina.getByRole('button', { name: /Micrófono cerrado/ });
    await boton.click();
    await pagina.getByRole('button', { name: /Micrófono abierto/ }).waitFor();
    const e = await en_historial('Micrófono', 'abierto');
    assert.equal(e.ok, true);
    await pagina.getByRole('button', { name: /Micrófono abierto/ }).click();
    await pagina.getByRole('button', { name: /Micrófono cerrado/ }).waitFor();
  });

  test('una locución del estudio se escucha en la página y sale al aire', async () => {
    await ir('estudio');
    const texto = 'Buenas tardes, esto es una prueba del estudio.';
    await campo('Texto para decir').fill(texto);
    await pagina.click('[data-prueba="escuchar"]');
    const audio = pagina.locator('[data-prueba="escucha"]');
    await audio.waitFor();
    assert.match(await audio.getAttribute('src'), /^\/media\/audios\/.+\.mp3$/);
    // The browser decoded the engine's file: it knows its length.
    await pagina.waitForFunction(() => (document.querySelector('[data-prueba="escucha"]')?.duration ?? 0) > 0);
    await campo('Cómo sale al aire').selectOption('ahora_encima');
    await pagina.click('[data-prueba="al-aire"]');
    const e = await en_historial('Locución', texto);
    assert.equal(e.ok, true, e.error);
    await ir('aire');
    await pagina.locator('[data-prueba="historial"]').getByText(texto).waitFor();
  });

  test('una locución en espera se ve con su cuenta atrás y se cancela', async () => {
    await ir('estudio');
    const texto = 'Esta locución espera al final de la canción.';
    await campo('Texto para decir').fill(texto);
    await campo('Cómo sale al aire').selectOption('entre');
    await pagina.click('[data-prueba="al-aire"]');
    await ir('aire');
    const fila = pagina.locator('[data-prueba="pendientes"] li', { hasText: texto });
    await fila.waitFor();
    await hasta(async () => /\d+:\d\d/.test(await fila.locator('.falta').textContent()), 10000, 'la cuenta atrás');
    await fila.getByRole('button', { name: /^Cancelar/ }).click();
    const e = await en_historial('Locución', texto);
    assert.equal(e.ok, false);
    assert.equal(e.error, 'Cancelado antes de salir al aire');
    await hasta(async () => !(await fila.getByRole('button', { name: /^Cancelar/ }).count()), 20000, 'la fila sin botón de cancelar');
  });

  test('un anuncio se crea y sale al aire a mano', async () => {
    await ir('anuncios');
    await pagina.click('[data-prueba="nuevo-anuncio"]');
    const editor = pagina.locator('section', { has: pagina.getByRole('heading', { name: 'Nuevo anuncio' }) });
    await campo('Nombre', editor).fill('Ferretería El Clavo');
    await campo('Texto del anuncio', editor).fill('Ferretería El Clavo, todo para su casa.');
    await campo('Cómo sale al aire', editor).selectOption('ahora_encima');
    await pagina.click('[data-prueba="guardar-anuncio"]');
    const fila = pagina.locator('[data-prueba="anuncios"] tr', { hasText: 'Ferretería El Clavo' });
    await fila.waitFor();
    const guardados = await motor.api('GET', '/api/anuncios');
    assert.equal(guardados.length, 1);
    assert.equal(guardados[0].modo, 'ahora_encima');
    await fila.getByRole('button', { name: 'Al aire ahora: Ferretería El Clavo' }).click();
    const e = await en_historial('Publicidad (manual)', 'Ferretería El Clavo');
    assert.equal(e.ok, true, e.error);
  });

  test('los ajustes se guardan y se leen de nuevo tras recargar la página', async () => {
    await ir('ajustes');
    await campo('Nombre de la emisora').fill('Radio Prueba 101');
    await campo('Nivel de la música bajo la voz (%)').fill('40');
    await campo('Tema de la consola').selectOption('light');
    await campo('Desde el minuto').fill('55');
    await pagina.click('[data-prueba="guardar-ajustes"]');
    await hasta(async () => (await motor.api('GET', '/api/config')).emisora === 'Radio Prueba 101', 5000, 'la emisora guardada');
    await pagina.reload();
    await ir('ajustes');
    await hasta(async () => (await campo('Nombre de la emisora').inputValue()) === 'Radio Prueba 101', 5000, 'la emisora leída');
    assert.equal(await campo('Nivel de la música bajo la voz (%)').inputValue(), '40');
    assert.equal(await campo('Desde el minuto').inputValue(), '55');
    assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema), 'light');
    const c = await motor.api('GET', '/api/config');
    assert.equal(c.nivel_musica, 40);
    assert.equal(c.excluir_hora.desde, 55);
    assert.equal(c.excluir_hora.hasta, 5, 'el resto del registro queda como estaba');
    assert.equal('rb_pass' in c, false);
    assert.equal(c.rb_pass_ok, true, 'guardar sin escribir la contraseña la conserva');
    // The theme switched from the header while the form is open is not undone by its save.
    await pagina.getByRole('button', { name: 'Cambiar a tema oscuro' }).click();
    await hasta(async () => (await campo('Tema de la consola').inputValue()) === 'dark', 5000, 'el tema en el formulario');
    await campo('Ciudad').fill('Cuenca');
    await pagina.click('[data-prueba="guardar-ajustes"]');
    await hasta(async () => (await motor.api('GET', '/api/config')).ciudad === 'Cuenca', 5000, 'la ciudad guardada');
    assert.equal((await motor.api('GET', '/api/config')).tema, 'dark');
    // The announcer's test, with what was saved: a text and its voice to hear, nothing aired.
    const antes = (await motor.api('GET', '/api/historial')).length;
    await pagina.getByRole('button', { name: 'Probar con lo guardado' }).click();
    const prueba = pagina.getByLabel('Escuchar la prueba del locutor');
    await prueba.waitFor();
    assert.match(await prueba.getAttribute('src'), /^\/media\/audios\/.+\.mp3$/);
    assert.equal((await motor.api('GET', '/api/historial')).length, antes);
  });

  test('un efecto se sube, suena en el pad y sale al aire', async () => {
    // Any voice file of the engine serves as the effect's sound.
    const audios = await motor.api('POST', '/api/tts', { texto: 'Efecto de prueba' });
    const bytes = Buffer.from(await (await fetch(motor.url + audios.url.slice(1))).arrayBuffer());
    await ir('efectos');
    await pagina.setInputFiles('input[type="file"]', { name: 'Aplausos del público.mp3', mimeType: 'audio/mpeg', buffer: bytes });
    const tecla = pagina.locator('[data-prueba="pad"] button.tecla-pad', { hasText: 'Aplausos del público' });
    await tecla.waitFor();
    // On the PC, through Web Audio: the key shows it plays until the sound ends.
    await tecla.click();
    await hasta(async () => (await tecla.getAttribute('aria-pressed')) === 'true', 5000, 'el efecto sonando en el pad');
    const efecto = (await motor.api('GET', '/api/efectos'))[0];
    assert.equal(efecto.salida, 'pc');
    // On air: the engine airs it.
    await campo('Dónde suena').selectOption('encima');
    await campo('Tecla').fill('a');
    await pagina.click('[data-prueba="guardar-efecto"]');
    await hasta(async () => (await motor.api('GET', '/api/efectos'))[0].salida === 'encima', 5000, 'el efecto guardado');
    await pagina.locator('main h1').click();
    await pagina.keyboard.press('a');
    const e = await en_historial('Efecto', 'Aplausos del público');
    assert.equal(e.ok, true, e.error);
  });

  test('el procesador de micrófono toma la entrada y mide sus niveles', async () => {
    await ir('microfono');
    await pagina.click('[data-prueba="encender-mic"]');
    // Chromium's fake microphone beeps: both meters leave silence.
    await pagina.waitForFunction(() => [...document.querySelectorAll('[data-prueba="medidores"] meter')].every((m) => m.value > -60));
    await pagina.getByRole('button', { name: 'Apagar procesador' }).click();
  });

  test('ninguna vista tiene fallos graves de accesibilidad; capturas en los dos temas', { skip: !CAPTURAS && 'sin carpeta de capturas' }, async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    // Something waiting, so the on-air view shows a pending item with its countdown.
    const voz = await motor.api('POST', '/api/tts', { texto: 'Una locución que espera su momento para salir.' });
    await motor.api('POST', '/api/aire', { archivo: voz.archivo, modo: 'entre', texto: 'Una locución que espera su momento para salir.' });
    const graves = [];
    for (const tema of ['dark', 'light']) {
      await motor.api('POST', '/api/config', { tema });
      await pagina.reload();
      await pagina.waitForFunction((t) => document.documentElement.dataset.tema === t, tema);
      for (const [ancho, alto] of [[1366, 768], [1920, 1080]]) {
        await pagina.setViewportSize({ width: ancho, height: alto });
        for (const v of VISTAS) {
          await ir(v);
          await pagina.waitForTimeout(150);
          await pagina.screenshot({ path: join(CAPTURAS, `${v}-${tema}-${ancho}x${alto}.png`) });
          if (ancho !== 1366) continue;
          const r = await new AxeBuilder({ page: pagina }).analyze();
          for (const x of r.violations.filter((x) => x.impact === 'serious' || x.impact === 'critical'))
            graves.push(`${v} (${tema}): ${x.id}: ${x.help} — ${x.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
        }
      }
    }
    await motor.api('POST', '/api/config', { tema: 'dark' });
    await pagina.setViewportSize({ width: 1366, height: 768 });
    for (const p of (await motor.api('GET', '/api/estado')).pendientes) await motor.api('POST', `/api/pendientes/${p.id}/cancelar`);
    assert.deepEqual(graves, []);
  });

  test('un fallo de RadioBoss se ve en palabras al momento', async () => {
    await pagina.reload();
    await ir('aire');
    await motor.orden('rechazar');
    await pagina.locator('[data-prueba="fallo-programa"]').waitFor({ timeout: 30000 });
    assert.match(await pagina.textContent('[data-prueba="fallo-programa"]'), /RadioBoss no responde/);
    if (CAPTURAS) await pagina.screenshot({ path: join(CAPTURAS, 'radioboss-caido.png') });
    await motor.orden('reanudar');
    await pagina.locator('[data-prueba="fallo-programa"]').waitFor({ state: 'detached', timeout: 30000 });
  });

  test('sin motor aparece el aviso, y se va solo cuando el motor vuelve', async () => {
    await ir('aire');
    await motor.parar();
    await pagina.locator('[data-prueba="perdido"]').waitFor({ timeout: 10000 });
    if (CAPTURAS) await pagina.screenshot({ path: join(CAPTURAS, 'motor-perdido.png') });
    await motor.iniciar();
    await pagina.locator('[data-prueba="perdido"]').waitFor({ state: 'detached', timeout: 30000 });
    await pagina.getByText('Rayando el sol', { exact: true }).waitFor();
  });
});
