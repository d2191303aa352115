// The records the engine sends, as far as the page reads them.

export interface Pista {
  artista?: string;
  titulo?: string;
  album?: string;
  anio?: string;
  genero?: string;
  duracion?: string;
  locucion?: boolean;
}

export interface Sonando {
  ok: boolean;
  actual: Pista | null;
  siguiente: Pista | null;
  pos: number;
  len: number;
  estado: string;
  mic: boolean | null;
  error: string;
  t: number;
}

export interface Pendiente {
  id: string;
  tipo: string;
  texto: string;
  modo: string;
  desde: string;
  falta: number | null;
  url: string | null;
  locutor: string;
  cancelado?: boolean;
}

export interface Entrada {
  hora: string;
  tipo: string;
  texto: string;
  modo: string | null;
  ok: boolean;
  error: string;
}

export interface Estado {
  version: string;
  sonando: Sonando;
  portada: string | null;
  proximos: { nombre: string; hora: string; id: string }[];
  auto_falta: number | null;
  auto_textos: { hora: string; texto: string; pista: string }[];
  auto_trabajando: boolean;
  historial: Entrada[];
  pendientes: Pendiente[];
  hora_proxima: string | null;
  auto_pausa: string | null;
  saludos_pendientes: number;
  reloj: { zona: string; hora: string };
  cruce: number | null;
  auto_cede: boolean;
  turno: Record<string, any> | null;
  turno_silencio: string | null;
  prog: Record<string, { proxima: string | null; trabajando: boolean; pausa: string | null }>;
  modos: Record<string, string>;
  programa: string;
  programa_nombre: string;
  modos_ok: string[];
}

export interface Voz {
  id: string;
  nombre?: string;
  genero?: string;
  idioma?: string;
}

export type Registro = Record<string, any>;

export const NOMBRE_SEG: Record<string, string> = {
  tema: 'Tema del programa',
  presentar: 'Presentación',
  cancion: 'Historia de la canción',
  clima: 'Clima',
  noticias: 'Noticias',
  identificacion: 'Identificación',
  efemerides: 'Efemérides',
  hora: 'Hora',
  saludos: 'Saludo de oyente',
  cumple_oyentes: 'Cumpleaños de oyentes',
  avisos: 'Aviso de la comunidad',
  cumple_artistas: 'Cumpleaños de artistas',
  frase: 'Frase del día',
  horoscopo: 'Horóscopo',
  lluvia: 'Alerta de lluvia',
  futbol: 'Fútbol',
};

export const SEGMENTOS_PROG = [
  'presentar', 'clima', 'noticias', 'identificacion', 'efemerides', 'saludos', 'cumple_oyentes',
  'avisos', 'cumple_artistas', 'frase', 'horoscopo', 'lluvia', 'futbol',
];

export const DIAS = ['Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb', 'Dom'];

export const PROGRAMAS: [string, string][] = [
  ['radioboss', 'RadioBoss'],
  ['zararadio', 'ZaraRadio'],
  ['jazler', 'Jazler'],
  ['salamandra', 'Salamandra'],
  ['otro', 'Otro programa'],
];
