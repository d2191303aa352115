import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Estado, Registro, Voz } from './tipos';

export interface Aviso {
  id: number;
  texto: string;
  clase: 'error' | 'bien';
}

export interface Consola {
  estado: Estado | null;
  perdido: boolean;
  config: Registro | null;
  voces: Voz[];
  recargar_config: () => Promise<void>;
  // Saves settings keys and reads the record back, so every view shows what was stored.
  guardar_config: (cambios: Registro) => Promise<void>;
  avisar: (texto: string, clase?: 'error' | 'bien') => void;
  refrescar: () => void; // an early poll after an action, so its effect shows at once
}

export const Contexto = createContext<Consola>(null as unknown as Consola);
export const useConsola = () => useContext(Contexto);
