// The site as a visitor sees it: headless Chromium loads the pages of the
// running server (QUOREL_URL, by default http://localhost:8080), follows the
// navigation and checks what shows on screen, the stylesheets included.
// What the site holds (its pages, navigation, placeholders and routes) comes
// from the table that the C++ tests use, tests/site/expected_site.hpp, which
// the build writes out as JSON (QUOREL_EXPECTED_SITE, by default
// build/ci/tests/site/expected_site.json at the top of the repository).
// A screenshot of the home page goes to QUOREL_SCREENSHOT_DIR (by default
// build/browser/ at the top of the repository).

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { baseUrl, launchBrowser } from './browser.js';

const here = dirname(fileURLToPath(import.meta.url));
const screenshotDir = process.env.QUOREL_SCREENSHOT_DIR ?? resolve(here, '../../build/browser');
const factsFile =
    process.env.QUOREL_EXPECTED_SITE ??
    resolve(here, '../../build/ci/tests/site/expected_site.json');
const site = JSON.parse(readFileSync(factsFile, 'utf8'));

const home = site.pages.find((page) => page.path === site.home);

// The header's links, in the order a visitor reads them, with the page each
// one leads to.
const kNavigation = site.pages.map(({ link, path, title, heading }) => ({
    text: link,
    href: path,
    title,
    heading,
}));
const kInnerPages = kNavigation.filter((link) => link.href !== site.home);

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

        const response = await visit(page, site.home);
        assert.equal(response.status(), 200);
        assert.equal(await page.title(), home.title);
        assert.equal(await page.locator('html').getAttribute('lang'), 'fr');
        assert.equal(await page.locator('h1').innerText(), home.heading);
        assert.equal(await headingAlignment(page), 'center');
        assert.deepEqual(await headerLinks(page), expectedLinks);

        // Every sheet it links arrived as CSS. The browser drops the rules of
        // a sheet sent with another content type, which an empty sheet would
        // not show on screen.
        const asCss = { status: 200, type: 'text/css' };
        assert.deepEqual(
            Object.fromEntries(stylesheets),
            Object.fromEntries(home.stylesheets.map((path) => [path, asCss])),
        );

        mkdirSync(screenshotDir, { recursive: true });
        await page.screenshot({ path: join(screenshotDir, 'home.png'), fullPage: true });
    });
});

describe('navigation', () => {
    for (const link of kNavigation) {
        // Each click starts from another page, so that it is a real navigation.
        const from = link.href === site.home ? kNavigation.at(-1).href : site.home;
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
    for (const link of kInnerPages) {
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
        const [from, to] = kInnerPages;
        const page = await newPage();
        await visit(page, `${from.href}/`);
        await clickHeaderLink(page, to.text);
        await page.waitForURL(baseUrl + to.href, { waitUntil: 'load' });
        assert.equal(await page.title(), to.title);
        assert.equal(await headingAlignment(page), 'center');
    });
});

describe('placeholders', () => {
    const cases = site.placeholders.flatMap((placeholder) =>
        ['café', 'bureau-des-élèves'].map((value) => ({
            path: placeholder.prefix + value,
            text: placeholder.text + value,
        })),
    );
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
    test(`${site.listing} reaches the browser as a JSON list of every route`, async () => {
        const page = await newPage();
        const response = await visit(page, site.listing);
        assert.equal(response.status(), 200);
        assert.match(response.headers()['content-type'], /^application\/json; charset=utf-8$/i);
        const records = JSON.parse(await response.text());
        assert.ok(Array.isArray(records));
        assert.equal(records.length, site.routes.length);
        assert.deepEqual(
            records.map((r) => r.path),
            site.routes.map((r) => r.path),
        );
        for (const record of records) {
            assert.equal(record.method, 'GET');
            assert.match(record.name, /^main\.handle[A-Z]\w+$/);
        }
        assert.deepEqual(records, site.routes);

        // A script of the page fetching the listing gets the same list.
        const listing = site.listing;
        const fetched = await page.evaluate(async (path) => (await fetch(path)).json(), listing);
        assert.deepEqual(fetched, records);
    });
});
