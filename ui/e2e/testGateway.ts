// The local test gateway program (build/tests/qv_test_gateway) for end-to-end tests: started
// on 127.0.0.1, its addresses read from the one JSON line it prints. The API key picks its
// answer: the good key succeeds, any other key gets 401.
import { spawn, type ChildProcess } from 'node:child_process';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

const PROGRAM = process.env.QV_TEST_GATEWAY
  ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/tests/qv_test_gateway');

export interface GatewayAddresses {
  readonly https: string;
  readonly http: string;
  readonly caFile: string;
  readonly goodKey: string;
}

export class TestGatewayProcess {
  private child?: ChildProcess;

  async start(): Promise<GatewayAddresses> {
    // Standard input stays a pipe: when this process goes, the gateway stops too.
    this.child = spawn(PROGRAM, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    return new Promise<GatewayAddresses>((resolve, reject) => {
      let seen = '';
      const timer = setTimeout(() => reject(new Error(`test gateway did not start: ${seen}`)), 15_000);
      this.child!.stdout!.on('data', (chunk: Buffer) => {
        seen += chunk.toString();
        const end = seen.indexOf('\n');
        if (end < 0) return;
        clearTimeout(timer);
        resolve(JSON.parse(seen.slice(0, end)) as GatewayAddresses);
      });
      this.child!.on('exit', (code) => reject(new Error(`test gateway exited with ${code}: ${seen}`)));
    });
  }

  stop(): void {
    this.child?.kill('SIGTERM');
  }
}
