// Runs the browser tests for ctest (`make test`). Without Chromium the
// browser tests skip themselves; the run then ends with status 77, which
// ctest reports as "Skipped" together with the reason printed here.
import { spawnSync } from 'node:child_process';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumPath, skipReason } from './harness.mjs';
import { existsSync } from 'node:fs';

const testsDir = dirname(fileURLToPath(import.meta.url));
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', testsDir], {
  stdio: 'inherit',
  cwd: testsDir,
});
if (result.status !== 0) process.exit(result.status ?? 1);
if (!existsSync(chromiumPath)) {
  console.log(skipReason());
  process.exit(77);
}
