// The site as a visitor sees it: headless Chromium loads the pages of the
// running server (QUOREL_URL, by default http://localhost:8080), follows the
// navigation and checks what shows on screen, the stylesheets included.
// A screenshot of the home page goes to QUOREL_SCREENSHOT_DIR (by default
// build/browser/ at the top of the repository).

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { baseUrl, launchBrowser } from './browser.js';

const here = dirname(fileURLToPath(import.meta.url));
const screenshotDir = process.env.QUOREL_SCREENSHOT_DIR ?? resolve(here, '../../build/browser');

const kHomeHeading = 'Union Étudiante du Collège Morvande-Telisse';

// The header's links, in the order a visitor reads them, with the page each
// one leads to.
const kNavigation = [
    { text: 'index', href: '/', title: 'QUOREL', heading: kHomeHeading },
    { text: 'À propos', href: '/a-propos', title: 'QUOREL | À propos', heading: 'À propos' },
    { text: 'Actualité', href: '/actualite', title: 'QUOREL | Actualité', heading: 'Actualité' },
    {
        text: 'Vie étudiante',
        href: '/vie-etudiante',
        title: 'QUOREL | Vie étudiante',
        heading: 'Vie étudiante',
    },
    {
        text: 'Documentation',
        href: '/documentation',
        title: 'QUOREL | Documentation',
        heading: 'Documentation',
    },
    {
        text: 'Formulaires',
        href: '/formulaires',
        title: 'QUOREL | Formulaires',
        heading: 'Formulaires',
    },
];

let browser;
let context;

before(async () => {
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
});

// Each test gets a clean context (no cache, no cookies) so that one page's
// stylesheet fetches cannot satisfy another's.
async function newPage() {
    await context?.close();
    context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    return page;
}

async function visit(page, path) {
    const response = await page.goto(baseUrl + path, { waitUntil: 'load' });
    assert.ok(response, `no response for ${path}`);
    return response;
}

function headingAlignment(page) {
    return page.locator('h1').evaluate((h1) => getComputedStyle(h1).textAlign);
}

function clickHeaderLink(page, text) {
    return page.locator('#header').getByRole('link', { name: text, exact: true }).click();
}

function headerLinks(page) {
    return page.locator('#header a').evaluateAll((links) =>
        links.map((a) => ({ text: a.textContent, href: a.getAttribute('href'), url: a.href })),
    );
}

const expectedLinks = kNavigation.map(({ text, href }) => ({ text, href, url: baseUrl + href }));

describe('home page', () => {
    test('shows the title, the centred heading and the navigation', async () => {
        const page = await newPage();
        const stylesheets = new Map();
        page.on('response', (response) => {
            if (response.request().resourceType() === 'stylesheet') {
                stylesheets.set(new URL(response.url()).pathname, {
                    status: response.status(),
                    type: response.headers()['content-type'],
                });
            }
        });

        const response = await visit(page, '/');
        assert.equal(response.status(), 200);
        assert.equal(await page.title(), 'QUOREL');
        assert.equal(await page.locator('html').getAttribute('lang'), 'fr');
        assert.equal(await page.locator('h1').innerText(), kHomeHeading);
        assert.equal(await headingAlignment(page), 'center');
        assert.deepEqual(await headerLinks(page), expectedLinks);

        // Both sheets arrived as CSS. The browser drops the rules of a sheet
        // sent with another content type, which the empty index.css would
        // not show on screen.
        const asCss = { status: 200, type: 'text/css' };
        assert.deepEqual(Object.fromEntries(stylesheets), {
            '/static/general.css': asCss,
            '/static/index.css': asCss,
        });

        mkdirSync(screenshotDir, { recursive: true });
        await page.screenshot({ path: join(screenshotDir, 'home.png'), fullPage: true });
    });
});

describe('navigation', () => {
    for (const link of kNavigation) {
        // Each click starts from another page, so that it is a real navigation.
        const from = link.href === '/' ? '/formulaires' : '/';
        test(`"${link.text}" on ${from} leads to ${link.href}`, async () => {
            const page = await newPage();
            await visit(page, from);
            await clickHeaderLink(page, link.text);
            await page.waitForURL(baseUrl + link.href, { waitUntil: 'load' });

            assert.equal(await page.title(), link.title);
            assert.equal(await page.locator('html').getAttribute('lang'), 'fr');
            assert.equal(await page.locator('h1').innerText(), link.heading);
            assert.equal(await headingAlignment(page), 'center');
            assert.deepEqual(await headerLinks(page), expectedLinks);
        });
    }
});

// With a trailing slash the page is still served, but its relative
// stylesheet link now points below the page's own path, where no stylesheet
// is to be had: a 404 under most pages, a placeholder's plain text under
// the two that have one.
describe('page addressed with a trailing slash', () => {
    for (const link of kNavigation.slice(1)) {
        test(`${link.href}/ shows without its stylesheet`, async () => {
            const page = await newPage();
            const response = await visit(page, `${link.href}/`);
            assert.equal(response.status(), 200);
            assert.equal(await page.title(), link.title);
            assert.equal(await page.locator('h1').innerText(), link.heading);
            assert.equal(await headingAlignment(page), 'start');
            assert.deepEqual(await headerLinks(page), expectedLinks);
        });
    }

    test('its absolute navigation links still lead to styled pages', async () => {
        const page = await newPage();
        await visit(page, '/a-propos/');
        await clickHeaderLink(page, 'Actualité');
        await page.waitForURL(`${baseUrl}/actualite`, { waitUntil: 'load' });
        assert.equal(await page.title(), 'QUOREL | Actualité');
        assert.equal(await headingAlignment(page), 'center');
    });
});

describe('placeholders', () => {
    const cases = [
        { path: '/actualite/café', text: 'Article: café' },
        { path: '/vie-etudiante/bureau-des-élèves', text: 'Organisme: bureau-des-élèves' },
    ];
    for (const { path, text } of cases) {
        test(`${path} shows "${text}" as plain text`, async () => {
            const page = await newPage();
            const response = await visit(page, path);
            assert.equal(response.status(), 200);
            assert.match(response.headers()['content-type'], /^text\/plain; charset=utf-8$/i);
            // The browser sent the accented letters percent-encoded as UTF-8
            // and the server gave the same bytes back.
            assert.equal(decodeURIComponent(new URL(page.url()).pathname), path);
            assert.equal(await page.evaluate(() => document.contentType), 'text/plain');
            const shown = await page.locator('body').innerText();
            assert.equal(shown, text);
            assert.ok(shown.includes('\u00e9'), 'the "é" arrives as one precomposed character');
        });
    }
});

describe('route listing', () => {
    const kListedPaths = [
        '/',
        '/a-propos',
        '/actualite',
        '/actualite/:article',
        '/documentation',
        '/formulaires',
        '/static/general.css',
        '/static/index.css',
        '/v1',
        '/vie-etudiante',
        '/vie-etudiante/:organisme',
    ];

    test('/v1 reaches the browser as a JSON list of the eleven routes', async () => {
        const page = await newPage();
        const response = await visit(page, '/v1');
        assert.equal(response.status(), 200);
        assert.match(response.headers()['content-type'], /^application\/json; charset=utf-8$/i);
        const records = JSON.parse(await response.text());
        assert.ok(Array.isArray(records));
        assert.equal(records.length, 11);
        assert.deepEqual(records.map((r) => r.path), kListedPaths);
        for (const record of records) {
            assert.equal(record.method, 'GET');
            assert.match(record.name, /^main\.handle[A-Z]\w+$/);
        }

        // A script of the page fetching the listing gets the same list.
        const fetched = await page.evaluate(async () => (await fetch('/v1')).json());
        assert.deepEqual(fetched, records);
    });
});
