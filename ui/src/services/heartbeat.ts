// The client heartbeat: once at start, then every 45 s for the life of the page, signed in or not.
import { sendHeartbeat } from '../api/endpoints';

export const HEARTBEAT_INTERVAL_MS = 45_000;

/** Starts the heartbeat; failures are ignored. Returns the function that stops it. */
export function startHeartbeat(send: () => Promise<unknown> = sendHeartbeat): () => void {
  const beat = () => {
    try {
      void Promise.resolve(send()).catch(() => undefined);
    } catch {
      // ignored
    }
  };
  beat();
  const timer = setInterval(beat, HEARTBEAT_INTERVAL_MS);
  return () => clearInterval(timer);
}
