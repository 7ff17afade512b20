// A private X server for the program's input hooks, started with -displayfd so it never
// takes a display number that is in use.
import { spawn } from 'node:child_process';

export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-nolisten', 'tcp',
                               '-screen', '0', '1280x1024x24'],
                      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let number = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start in 10 s')), 10000);
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb could not be started (is the xvfb package installed?): ${error.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended at start with status ${code}`));
    });
    child.stdio[3].on('data', (chunk) => {
      number += chunk.toString();
      if (number.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${number.trim()}`);
      }
    });
  });
  child.removeAllListeners('exit');
  return {
    display,
    stop() {
      child.kill('SIGKILL');
    },
  };
}
