// The native half writes its failure texts in Chinese. The page shows them in its own language: each
// text of the `cockpit.nativeTexts` dictionary group is, in zh-CN, exactly what the native half sends,
// with its variable parts as placeholders; a text that matches one is shown as that entry in the
// current language (a nested reason is translated the same way). Any other text (an operating-system
// message, a path) is shown as it came.
import { t } from '../i18n';
import zhCN from '../i18n/locales/zh-CN';

interface Pattern {
  key: string;
  re: RegExp;
  names: string[];
}

const HAN = /[\u3400-\u9fff]/;

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function compile(name: string, text: string): Pattern {
  const parts = text.split(/\{(\w+)\}/);
  const names: string[] = [];
  let source = '^';
  parts.forEach((part, i) => {
    if (i % 2 === 0) source += escape(part);
    else {
      names.push(part);
      // the last placeholder takes the rest; earlier ones stop at the first place the text goes on
      source += i === parts.length - 2 ? '([\\s\\S]*)' : '([\\s\\S]*?)';
    }
  });
  return { key: `cockpit.nativeTexts.${name}`, re: new RegExp(`${source}$`), names };
}

// A text that begins with its placeholder wraps another text (the reason, then a fixed ending): it is
// tried first, before an entry whose last placeholder would take the ending along.
const PATTERNS: readonly Pattern[] = Object.entries(zhCN.cockpit.nativeTexts)
  .map(([name, text]) => compile(name, text))
  .sort((a, b) => Number(b.re.source.startsWith('^(')) - Number(a.re.source.startsWith('^(')));

/** A native text in the page's language (unchanged when it is not one of the native half's own). */
export function nativeText(message: string): string {
  if (!message || !HAN.test(message)) return message;
  // the local gateway joins several problems with "; " (a listen failure and a settings-file problem):
  // when each Chinese part is a known text, each is shown on its own
  if (message.includes('; ')) {
    const parts = message.split('; ');
    const shown = parts.map((part) => nativeText(part));
    if (shown.every((part, i) => part !== parts[i] || !HAN.test(part))) return shown.join('; ');
  }
  for (const p of PATTERNS) {
    const m = p.re.exec(message);
    if (!m) continue;
    const params: Record<string, string> = {};
    p.names.forEach((name, i) => {
      const value = m[i + 1] ?? '';
      params[name] = name === 'reason' ? nativeText(value) : value;
    });
    return t(p.key, params);
  }
  return message;
}
