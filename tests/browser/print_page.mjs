// Prints a list from tgprint's "Print labels" page in headless Chromium, as a
// person would: chooses the file, reads the preview, changes a choice,
// prints; then tries a list that cannot be printed, and gives the printer's
// place. Every page it passes, and the owner's other pages, are checked with
// axe-core: what it finds critical or serious is listed as "barriers".
// Writes what it saw as one JSON line, and screenshots of the page at
// desktop and phone width into SHOTS.
// Usage: node print_page.mjs PAGE_URL GOOD_LIST BAD_LIST SHOTS OTHER_PATH...
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const [url, goodList, badList, shots, ...otherPaths] = process.argv.slice(2);
const barriers = [];
// What axe-core finds on the page as it stands that keeps someone out:
// each rule broken, with where, added to `barriers` and told on stderr.
async function checkAccess(page, what) {
  await page.addScriptTag({ path: axePath });
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations);
  for (const v of found.filter((v) => v.impact === 'critical' || v.impact === 'serious')) {
    const where = v.nodes.map((n) => n.target.join(' ')).slice(0, 3);
    barriers.push({ page: what, rule: v.id, impact: v.impact, where });
    console.error(`${what}: ${v.impact} ${v.id} (${v.help}) at ${where.join(', ')}`);
  }
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const outside = [];
  page.on('request', (request) => {
    const host = new URL(request.url()).hostname;
    if (host !== 'localhost' && host !== '127.0.0.1') outside.push(request.url());
  });

  await page.goto(url);
  await checkAccess(page, 'print page');
  // Choosing the file shows its labels; so does a change of a choice, in
  // place, without loading another page.
  await page.setInputFiles('#list', goodList);
  const preview = page.locator('#preview img');
  await preview.waitFor();
  await page.waitForFunction(() => document.querySelector('#preview img').complete);
  const alt = await preview.getAttribute('alt');
  const size = await preview.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
  const heading = await page.locator('#preview h2').textContent();
  await page.evaluate(() => { window.stayed = true; });
  await page.fill('#copies', '2');
  await page.locator('#copies').dispatchEvent('change');
  await page.waitForFunction(() => document.querySelector('#preview h2').textContent === '6 labels');
  const redrawnInPlace = await page.evaluate(() => window.stayed === true);
  await checkAccess(page, 'print page with its preview');
  await page.fill('#copies', '1');
  await page.locator('#copies').dispatchEvent('change');
  await page.waitForFunction(() => document.querySelector('#preview h2').textContent === '3 labels');
  await page.screenshot({ path: `${shots}/print-page-desktop.png`, fullPage: true });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: `${shots}/print-page-phone.png`, fullPage: true });
  await page.click('button[value=print]');
  const printed = await page.locator('.banner').textContent();
  await checkAccess(page, 'print page once printed');

  await page.goto(url);
  await page.setInputFiles('#list', badList);
  const refused = await page.locator('#preview .banner').textContent();
  const printButtons = await page.locator('button[value=print]').count();
  await checkAccess(page, 'print page refusing a list');

  // Where the printer stands, given on its configuration page, reads as
  // text on every page; no page fetches anything from elsewhere.
  const site = new URL(url).origin;
  await page.goto(`${site}/labels/config`);
  await page.fill('input[name=location]', 'Front office');
  await page.fill('input[name=geo_location_lat]', '52.0907');
  await page.fill('input[name=geo_location_lon]', '-5.1214');
  await page.click('input[type=submit]');
  await page.locator('.banner').waitFor();
  await checkAccess(page, '/labels/config once saved');
  for (const path of ['/', '/config', '/labels/config', ...otherPaths]) {
    await page.goto(`${site}${path}`);
    await checkAccess(page, path);
  }
  await page.goto(`${site}/labels/`);
  const place = await page.locator('th:text("Location:") + td').textContent();
  await checkAccess(page, '/labels/');
  console.log(JSON.stringify({ heading, alt, size, redrawnInPlace, printed, refused, printButtons, place, outside, barriers }));
} finally {
  await browser.close();
}
