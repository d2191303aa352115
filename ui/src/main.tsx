import { render } from 'preact';
import { App } from './app';
import './estilos.css';

// The theme last seen, before the settings arrive, so the page does not flash.
try {
  document.documentElement.dataset.tema = localStorage.getItem('ondivox.tema') === 'light' ? 'light' : 'dark';
} catch {
  document.documentElement.dataset.tema = 'dark';
}
render(<App />, document.getElementById('app')!);
