import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
    testTimeout: 20_000,
    hookTimeout: 20_000,
    // One sandbox per file; files run one after another to stay light on a shared machine.
    fileParallelism: false,
  },
});
