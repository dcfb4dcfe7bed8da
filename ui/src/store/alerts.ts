// How the store reports to the person: browser alerts for account actions (the desktop shell shows
// them as dialogs). Tests install their own sink to read what was said.
type AlertSink = (text: string) => void;

const defaultSink: AlertSink = (text) => {
  const fn = (globalThis as { alert?: (t: string) => void }).alert;
  if (typeof fn === 'function') fn(text);
  else console.warn('[alert]', text);
};

let sink: AlertSink = defaultSink;

export function showAlert(text: string): void {
  try {
    sink(text);
  } catch (error) {
    console.error(error);
  }
}

/** Replaces the alert sink (tests); no argument restores the browser's alert. */
export function setAlertSink(next?: AlertSink): void {
  sink = next ?? defaultSink;
}

/** The text of an error for a message: its message, else the given fallback. */
export function messageOf(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return fallback;
}
