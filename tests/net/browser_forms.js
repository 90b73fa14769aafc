// Drives headless Chromium through the settings pages of a running local server and prints what
// it saw as one line of JSON. Usage: node browser_forms.js BASE_URL SCENARIO
//   setting    start page -> "保守 1" page -> *002 set to 0 -> submit
//   phonebook  first system phone-book page -> rows 000 and 001 given one number -> submit
//   tables     PAGE1 PAGE2: on PAGE1 the *310 entry of port 101, digit 1 set to 7 -> submit;
//              on PAGE2 unit 101's *9500 code set to 05 -> submit
//   refused    PAGE: *094 set to 9 (out of its range) -> submit: the answer's block, the field,
//              what has the focus and the page's title
//   emptied    PAGE: *094 emptied -> submit: the answer's block
//   resent     PAGE DIR: *094 set to 9 and *095 to 2 -> submit; DIR/posted is made, and once
//              DIR/changed exists (the console changed *095 meanwhile) the answer is reloaded,
//              which sends the post again: the new answer's block
//   reload     DIR: "保守 1" page -> *002 set to 0 -> submit; DIR/posted is made, and once
//              DIR/changed exists (the console changed the image meanwhile) the page is reloaded
//   tabs       two tabs on "保守 1" and two on the first phone-book page, all opened first; the
//              first tab of each changes one field (*002; row 005's number) and submits, then
//              the second changes another (*022; row 005's kanji name) and submits
//   framed     a site on 127.0.0.2 (served here) frames a settings page, and beside it a page of
//              its own: whether each frame shows its page, and whether the page shows alone
//   names PAGE...  for each page, one line per control as the accessibility tree has it
//              ("control<TAB>PAGE<TAB>NAME<TAB>role<TAB>accessible name", a radio button's NAME
//              followed by "=" and its value) and one per Tab stop from the page's start
//              ("tab<TAB>PAGE<TAB>NAME or the tag"), instead of the JSON line
'use strict';
const http = require('http');
const { chromium } = require('playwright-core');

// The other site: a page framing the given address, and a page of its own to frame.
function otherSite(framed) {
  const server = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    if (request.url === '/frames-settings') {
      response.end(`<iframe id="f" src="${framed}"></iframe>`);
    } else if (request.url === '/frames-own') {
      response.end('<iframe id="f" src="/own"></iframe>');
    } else {
      response.end('<p id="own">own page</p>');
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.2', () => resolve(server)));
}

// Whether the frame of the page at url shows an element matching selector.
async function frameShows(page, url, selector) {
  await page.goto(url, { waitUntil: 'load' });
  const frame = await (await page.$('#f')).contentFrame();
  return frame !== null && (await frame.locator(selector).count()) > 0;
}

// The controls and the Tab stops of one page.
async function names(page, base, name, lines) {
  await page.goto(base + '/' + name);
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', {
    nodeId: root.nodeId,
    selector: 'input:not([type="hidden"]):not([type="submit"]), select, textarea',
  });
  for (const nodeId of nodeIds) {
    const { node } = await cdp.send('DOM.describeNode', { nodeId });
    const attributes = {};
    for (let i = 0; i + 1 < node.attributes.length; i += 2) {
      attributes[node.attributes[i]] = node.attributes[i + 1];
    }
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree',
                                     { nodeId, fetchRelatives: false });
    const ax = nodes[0] || {};
    const control = attributes.name + (attributes.type === 'radio' ? '=' + attributes.value : '');
    lines.push(['control', name, control, ax.role ? ax.role.value : '',
                ax.name ? ax.name.value : ''].join('\t'));
  }
  await cdp.detach();
  const seen = new Set();
  for (let i = 0; i < 1000; ++i) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return '';
      return (e.getAttribute('name') || e.tagName.toLowerCase()) +
             (e.type === 'radio' ? '=' + e.value : '') + '@' +
             Array.prototype.indexOf.call(document.querySelectorAll('*'), e);
    });
    if (stop === '' || seen.has(stop)) break;
    seen.add(stop);
    lines.push(['tab', name, stop.slice(0, stop.lastIndexOf('@'))].join('\t'));
  }
}

async function main() {
  const [base, scenario, ...pages] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage();
  const result = {};
  const lines = [];
  if (scenario === 'framed') {
    const other = await otherSite(base + '/01hosyu_01m.html');
    const site = 'http://127.0.0.2:' + other.address().port;
    result.settingsFramed = await frameShows(page, site + '/frames-settings', 'input[name="h002"]');
    result.ownFramed = await frameShows(page, site + '/frames-own', '#own');
    await page.goto(base + '/01hosyu_01m.html');
    result.settingsAlone = (await page.locator('input[name="h002"]').count()) > 0;
    other.close();
  } else if (scenario === 'names') {
    for (const name of pages) await names(page, base, name, lines);
  } else if (scenario === 'setting') {
    await page.goto(base + '/');
    result.start = await page.title();
    await Promise.all([page.waitForLoadState('load'), page.click('a[href="01hosyu_01m.html"]')]);
    result.page = await page.title();
    result.before = await page.isChecked('input[name="h002"][value="1"]');
    await page.check('input[name="h002"][value="0"]');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.after = await page.isChecked('input[name="h002"][value="0"]');
  } else if (scenario === 'phonebook') {
    await page.goto(base + '/16tansyuku_01m.html');
    result.page = await page.title();
    await page.fill('input[name="s000n1"]', '0312345678');
    await page.fill('input[name="s001n1"]', '0312345678');
    await page.fill('input[name="s002n1"]', '0455551234');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.row0 = await page.inputValue('input[name="s000n1"]');
    result.row1 = await page.inputValue('input[name="s001n1"]');
    result.row2 = await page.inputValue('input[name="s002n1"]');
  } else if (scenario === 'tables') {
    await page.goto(base + '/' + pages[0]);
    result.linePage = await page.title();
    result.lineBefore = await page.inputValue('input[name="h310_101s_01"]');
    await page.fill('input[name="h310_101s_01"]', '7');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.lineAfter = await page.inputValue('input[name="h310_101s_01"]');
    await page.goto(base + '/' + pages[1]);
    result.unitPage = await page.title();
    result.unitBefore = await page.inputValue('input[name="h9500_101s"]');
    await page.fill('input[name="h9500_101s"]', '05');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.unitAfter = await page.inputValue('input[name="h9500_101s"]');
  } else if (scenario === 'refused') {
    await page.goto(base + '/' + pages[0]);
    await page.fill('input[name="h094"]', '9');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.notes = await page.textContent('#notes');
    result.invalid = await page.getAttribute('input[name="h094"]', 'aria-invalid');
    result.value = await page.inputValue('input[name="h094"]');
    // What follows the box: the value the entry holds.
    result.beside = await page.evaluate(() => {
      const box = document.querySelector('input[name="h094"]');
      return box.nextElementSibling ? box.nextElementSibling.textContent : '';
    });
    result.focus = await page.evaluate(() => document.activeElement && document.activeElement.id);
    result.title = await page.title();
  } else if (scenario === 'emptied') {
    await page.goto(base + '/' + pages[0]);
    await page.fill('input[name="h094"]', '');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.notes = await page.textContent('#notes');
    result.value = await page.inputValue('input[name="h094"]');
  } else if (scenario === 'resent') {
    const fs = require('fs');
    const dir = pages[1];
    await page.goto(base + '/' + pages[0]);
    await page.fill('input[name="h094"]', '9');
    await page.fill('input[name="h095"]', '2');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.first = await page.textContent('#notes');
    fs.writeFileSync(dir + '/posted', '');
    for (let i = 0; i < 200 && !fs.existsSync(dir + '/changed'); ++i) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    // The browser asks before it sends a form again; the installer accepts.
    page.on('dialog', (dialog) => dialog.accept());
    const reloaded = await page.reload();
    result.reloadMethod = reloaded.request().method();
    result.notes = await page.textContent('#notes');
  } else if (scenario === 'reload') {
    const fs = require('fs');
    const dir = pages[0];
    await page.goto(base + '/01hosyu_01m.html');
    await page.check('input[name="h002"][value="0"]');
    await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    result.afterPost = await page.isChecked('input[name="h002"][value="0"]');
    result.url = page.url();
    fs.writeFileSync(dir + '/posted', '');
    for (let i = 0; i < 200 && !fs.existsSync(dir + '/changed'); ++i) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const reloaded = await page.reload();
    result.reloadMethod = reloaded.request().method();
    result.afterReload = await page.isChecked('input[name="h002"][value="1"]');
  } else if (scenario === 'tabs') {
    const tabs = [];
    for (const url of ['/01hosyu_01m.html', '/01hosyu_01m.html', '/16tansyuku_01m.html',
                       '/16tansyuku_01m.html']) {
      const tab = await browser.newPage();
      await tab.goto(base + url);
      tabs.push(tab);
    }
    const submit = (tab) => Promise.all([tab.waitForNavigation(),
                                         tab.click('input[type="submit"]')]);
    await tabs[0].check('input[name="h002"][value="0"]');
    await submit(tabs[0]);
    await tabs[1].check('input[name="h022"][value="1"]');
    await submit(tabs[1]);
    result.h002 = await tabs[1].isChecked('input[name="h002"][value="0"]');
    result.h022 = await tabs[1].isChecked('input[name="h022"][value="1"]');
    await tabs[2].fill('input[name="s005n1"]', '0312345678');
    await submit(tabs[2]);
    await tabs[3].fill('input[name="s005n2"]', 'ABC');
    await submit(tabs[3]);
    result.number = await tabs[3].inputValue('input[name="s005n1"]');
    result.kanji = await tabs[3].inputValue('input[name="s005n2"]');
  }
  await browser.close();
  process.stdout.write(scenario === 'names' ? lines.join('\n') + '\n'
                                            : JSON.stringify(result) + '\n');
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
