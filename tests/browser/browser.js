// Starts Debian's headless Chromium under Playwright for the site tests.
// The browser is the one already installed: CHROMIUM names it, else the first
// "chromium" on PATH. Nothing is ever downloaded.

import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

export const baseUrl = (process.env.QUOREL_URL ?? 'http://localhost:8080').replace(/\/$/, '');

// Playwright adds --no-sandbox by itself and runs the browser on a fresh
// temporary profile that it removes on close. The other switches keep
// Chromium from reaching out to the network on its own, which a closed
// test machine refuses.
const kChromiumArgs = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

function findOnPath(name) {
    for (const dir of (process.env.PATH ?? '').split(delimiter)) {
        if (!dir) continue;
        const candidate = join(dir, name);
        try {
            accessSync(candidate, constants.X_OK);
            return candidate;
        } catch {
            // Not in this directory: keep looking.
        }
    }
    return null;
}

export function chromiumPath() {
    const path = process.env.CHROMIUM || findOnPath('chromium');
    if (!path) {
        throw new Error('no chromium found: install it (apt-get install chromium) or set CHROMIUM');
    }
    return path;
}

export async function launchBrowser() {
    return chromium.launch({
        executablePath: chromiumPath(),
        args: kChromiumArgs,
        timeout: 30_000,
    });
}
