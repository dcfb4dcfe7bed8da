import { useState } from 'react';

/** The built-in brand mark. */
export function BrandMark({ size = 28, className = '' }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" className={className} aria-hidden="true">
      <defs>
        <linearGradient id="vornic-mark" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#8b5cf6" />
          <stop offset="1" stopColor="#6d28d9" />
        </linearGradient>
      </defs>
      <rect width="64" height="64" rx="16" fill="url(#vornic-mark)" />
      <path d="M17 18h9.5L32 36.5 37.5 18H47L36.4 46h-8.8z" fill="#fff" />
      <circle cx="47" cy="46" r="4" fill="#c4b5fd" />
    </svg>
  );
}

/** The portal's logo when it loads, else the built-in mark. */
export function Logo({ url, size = 28 }: { url?: string | null; size?: number }) {
  const [failed, setFailed] = useState(false);
  if (!url || failed) return <BrandMark size={size} className="shrink-0 drop-shadow-sm" />;
  return (
    <img
      src={url}
      width={size}
      height={size}
      alt=""
      draggable={false}
      className="shrink-0 rounded-lg object-contain"
      onError={() => setFailed(true)}
    />
  );
}
