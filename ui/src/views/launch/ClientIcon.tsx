// The client icon rule: "clawbot"/"openclaw" the lobster figure; "codex", "claude", "claude-code",
// "opencode" their vector marks; "hermes" hermes.png; any other id a generic clock mark.
import claudeCodeMark from './icons/claude-code.svg';
import claudeMark from './icons/claude.svg';
import codexMark from './icons/codex.svg';
import genericMark from './icons/generic.svg';
import hermesImage from './icons/hermes.png';
import lobster from './icons/lobster.svg';
import opencodeMark from './icons/opencode.svg';

export type ClientIconKind = 'lobster' | 'codex' | 'claude' | 'claude-code' | 'opencode' | 'hermes' | 'generic';

export function clientIconKind(id: string | null | undefined): ClientIconKind {
  const key = String(id ?? '').toLowerCase();
  if (key === 'clawbot' || key === 'openclaw') return 'lobster';
  if (key === 'codex' || key === 'claude' || key === 'claude-code' || key === 'opencode' || key === 'hermes') return key;
  return 'generic';
}

const SOURCES: Record<ClientIconKind, string> = {
  lobster,
  codex: codexMark,
  claude: claudeMark,
  'claude-code': claudeCodeMark,
  opencode: opencodeMark,
  hermes: hermesImage,
  generic: genericMark,
};

export function ClientIcon({ id, size = 40, className = '' }: { id: string; size?: number; className?: string }) {
  const kind = clientIconKind(id);
  return (
    <img
      src={SOURCES[kind]}
      alt=""
      aria-hidden="true"
      data-icon={kind}
      width={size}
      height={size}
      draggable={false}
      className={`shrink-0 select-none ${kind === 'hermes' || kind === 'generic' ? 'rounded-full' : 'rounded-xl'} ${kind === 'codex' || kind === 'claude-code' || kind === 'opencode' ? 'dark:ring-1 dark:ring-white/20' : ''} ${className}`}
      style={{ width: size, height: size }}
    />
  );
}
