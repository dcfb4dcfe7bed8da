// `npm start`: runs the sandbox cloud until it is stopped (Ctrl+C or SIGTERM).
import { parseArgs } from "node:util";
import { CLOUD_ENDPOINTS } from "./cloud.js";
import { startSandbox } from "./server.js";

const USAGE = `Usage: npm start -- [options]

  --port <n>          cloud API port (env SANDBOX_PORT, default 8787; 0 = any free port)
  --gateway-port <n>  gateway port (env SANDBOX_GATEWAY_PORT, default 8788; 0 = any free port)
  --host <addr>       listen address (env SANDBOX_HOST, default 127.0.0.1)
  --fixture <file>    seed file (env SANDBOX_FIXTURE, default fixtures/seed.json)
  --verbose           log every request (env SANDBOX_VERBOSE=1)
  --help              this text`;

function port(value: string | undefined, fallback: number, name: string): number {
  if (value === undefined || value === "") return fallback;
  const n = Number(value);
  if (!Number.isInteger(n) || n < 0 || n > 65535) {
    console.error(`sandbox-cloud: ${name} must be a port number (0-65535), got "${value}"`);
    process.exit(2);
  }
  return n;
}

async function main(): Promise<void> {
  let values;
  try {
    ({ values } = parseArgs({
      options: {
        port: { type: "string" },
        "gateway-port": { type: "string" },
        host: { type: "string" },
        fixture: { type: "string" },
        verbose: { type: "boolean" },
        help: { type: "boolean" },
      },
    }));
  } catch (err) {
    console.error(`sandbox-cloud: ${(err as Error).message}\n\n${USAGE}`);
    process.exit(2);
  }
  if (values.help) {
    console.log(USAGE);
    return;
  }
  const env = process.env;
  const sandbox = await startSandbox({
    apiPort: port(values.port ?? env.SANDBOX_PORT, 8787, "--port"),
    gatewayPort: port(values["gateway-port"] ?? env.SANDBOX_GATEWAY_PORT, 8788, "--gateway-port"),
    host: values.host ?? env.SANDBOX_HOST ?? "127.0.0.1",
    fixturePath: values.fixture ?? env.SANDBOX_FIXTURE,
    verbose: values.verbose ?? env.SANDBOX_VERBOSE === "1",
  });
  console.log(`Vornic sandbox cloud API: ${sandbox.apiUrl}  (${CLOUD_ENDPOINTS.length} routes, envelope {code, message, data})`);
  console.log(`Vornic sandbox gateway:   ${sandbox.gatewayUrl}/v1  (responses, chat/completions, messages, models, images)`);
  console.log(`Recorded gateway requests: GET ${sandbox.apiUrl}/__sandbox/requests   reset everything: POST ${sandbox.apiUrl}/__sandbox/reset`);
  console.log(`Demo account: ${sandbox.state.accounts[0]?.email ?? "(none)"} (password in the fixture and the README)`);
  console.log("sandbox-cloud ready");

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    sandbox.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((err: NodeJS.ErrnoException) => {
  if (err.code === "EADDRINUSE") console.error(`sandbox-cloud: port already in use (${err.message}); choose another with --port / --gateway-port`);
  else console.error("sandbox-cloud: failed to start:", err);
  process.exit(1);
});
