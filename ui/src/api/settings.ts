// Build-time host settings of the cloud client. Values come from Vite's env (VITE_*, see ui/.env);
// outside Vite (plain Node) the built-in defaults below apply. Tests may override them.

export interface HostSettings {
  /** Fixed API base (first resolution rule); empty when not configured. */
  apiBase: string;
  /** Hub base used by the fourth resolution rule; empty when not configured. */
  hubApiBase: string;
  /** The service's primary API origin, without a path. */
  primaryApiHost: string;
  /** A second origin of the same service, tried only as a fallback. */
  hubHost: string;
  /** The domain both hosts share; a base on it gets the fallback hosts. */
  serviceDomain: string;
  /** Built-in default gateway URL (OpenAI-compatible base). */
  defaultGatewayUrl: string;
  /** Host fragments that never count as a gateway URL. */
  gatewayDenyList: string[];
  /** Domain suffix of a public preview-hosting platform; an API base on it counts as none. */
  previewHostSuffix: string;
}

type Env = Record<string, string | boolean | undefined>;

function viteEnv(): Env {
  try {
    return ((import.meta as unknown as { env?: Env }).env ?? {}) as Env;
  } catch {
    return {};
  }
}

function text(env: Env, name: string, fallback: string): string {
  const v = env[name];
  return typeof v === 'string' ? v.trim() : fallback;
}

export function settingsFromEnv(env: Env): HostSettings {
  const primaryApiHost = text(env, 'VITE_PRIMARY_API_HOST', 'http://127.0.0.1:8787').replace(/\/+$/, '');
  const defaultGateway = text(env, 'VITE_DEFAULT_GATEWAY_URL', '');
  return {
    apiBase: text(env, 'VITE_API_BASE', ''),
    hubApiBase: text(env, 'VITE_HUB_API_BASE', ''),
    primaryApiHost,
    hubHost: text(env, 'VITE_HUB_HOST', 'http://localhost:8787').replace(/\/+$/, ''),
    serviceDomain: text(env, 'VITE_SERVICE_DOMAIN', '127.0.0.1'),
    defaultGatewayUrl: defaultGateway || `${primaryApiHost}/v1`,
    gatewayDenyList: text(
      env,
      'VITE_GATEWAY_DENY_LIST',
      'your-relay-domain.example,api.halvex.invalid,relay-legacy.vornic.invalid',
    )
      .split(',')
      .map((s) => s.trim())
      .filter(Boolean),
    previewHostSuffix: text(env, 'VITE_PREVIEW_HOST_SUFFIX', '.vercel.app'),
  };
}

let current: HostSettings = settingsFromEnv(viteEnv());

export function hostSettings(): HostSettings {
  return current;
}

/** Replaces some settings (tests and Node tools); returns the previous record. */
export function configureHosts(patch: Partial<HostSettings>): HostSettings {
  const previous = current;
  current = { ...current, ...patch };
  return previous;
}

export function resetHostSettings(): void {
  current = settingsFromEnv(viteEnv());
}
