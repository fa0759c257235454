// The student pages as students meet them: mixed Indonesian–Arabic text,
// the keyboard's focus and arrow keys, the time-up notice, the phone layout,
// the smaller faults, and axe-core on every student screen at both sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  ApiClient, STUDENT_PASSWORD, VIEWPORTS, adminClient, axeViolations, launchBrowser, newPage, screenshot, screenshotDir,
  skipReason, startServer,
} from './harness.mjs';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

const skip = skipReason() || false;
let server;
let chromium;
let admin;

before(async () => {
  if (skip) return;
  server = await startServer();
  admin = await adminClient(server);
  chromium = await launchBrowser();
});
after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.stop();
});

const SIZES = [['1366x768', VIEWPORTS.desktop], ['390x844', VIEWPORTS.phone]];
const options = (pairs) => JSON.stringify(pairs.map(([key, text]) => ({ key, text })));
const MIXED = 'Arti kata كِتَابٌ dalam bahasa Indonesia adalah ...';
const ARABIC = 'مَا اسْمُكَ؟';
const TIME_UP = 'Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.';
const FINISHED = 'Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!';
let made = 0;

async function createBank(questions) {
  made += 1;
  const bank = await admin.expectCreated('/api/admin/banks', { code: `SIS${made}`, title: `Bank Halaman Siswa ${made}` });
  const ids = [];
  for (const question of questions) {
    const created = await admin.expectCreated(`/api/admin/banks/${bank.id}/questions`, { score_weight: 1, options: '', ...question });
    ids.push(created.id);
  }
  return { id: bank.id, questionIds: ids };
}

// A student logged in over the API with a started session of a new exam.
async function startSession(examFields) {
  made += 1;
  const token = `SP${String(made).padStart(4, '0')}`;
  const username = `halaman${made}`;
  await admin.createStudent({ username, full_name: `Siswa Halaman ${made}`, class_name: 'XI Bahasa' });
  const exam = await admin.createExam({ title: `Ujian Bahasa Arab Kelas XI Semester Genap ${made}`, token, duration_minutes: 30,
    randomize_questions: 0, randomize_options: 0, ...examFields });
  const student = new ApiClient(server.baseUrl);
  const user = await student.login(username, STUDENT_PASSWORD);
  const started = await student.post('/api/student/exams/start', { token, username });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  return { exam, student, user, token, username, sessionId: started.body.data.session_id };
}

// The player with the student's cookie and record; `stored` replaces the
// session data kept for the tab once (as a player that ran before leaves it).
async function openPlayer(session, viewport = VIEWPORTS.desktop, { stored } = {}) {
  const { context, page } = await newPage(chromium.browser, viewport);
  const [name, value] = session.student.cookie.split('=');
  await context.addCookies([{ name, value, url: server.baseUrl }]);
  await context.addInitScript(({ user, data }) => {
    if (!localStorage.getItem('cbt_student')) localStorage.setItem('cbt_student', JSON.stringify(user));
    if (data && !sessionStorage.getItem('test_stored_once')) {
      sessionStorage.setItem('test_stored_once', '1');
      sessionStorage.setItem('cbt_active_session', JSON.stringify(data));
    }
  }, { user: session.user, data: stored || null });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.baseUrl}/exam.html?session_id=${session.sessionId}`);
  await page.locator('.pl-q-number, #break-screen:not([hidden]), #lock-screen:not([hidden])').first().waitFor();
  await page.evaluate(() => document.fonts.ready);
  return { context, page, errors };
}

async function sessionState(session) {
  const state = await session.student.get(`/api/student/sessions/${session.sessionId}`);
  assert.equal(state.status, 200, JSON.stringify(state.body));
  return state.body.data;
}

// What the screen shows, without scrolling (the harness's screenshot is of the whole page).
async function screenView(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

const questionNumber = (page) => page.locator('.pl-q-number').textContent();
const activeId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

async function expectNoSeriousAxe(page, screen) {
  const found = await axeViolations(page);
  assert.deepEqual(found, [], `axe on ${screen}: ${JSON.stringify(found, null, 1)}`);
}

// Where the visible focus ring of an element reaches past the box of an
// ancestor that clips its overflow: the names of those ancestors.
function ringClippedBy(element) {
  const style = getComputedStyle(element);
  const reach = style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  const box = element.getBoundingClientRect();
  const ring = { left: box.left - reach, right: box.right + reach, top: box.top - reach, bottom: box.bottom + reach };
  const clippers = [];
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    const s = getComputedStyle(node);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const r = node.getBoundingClientRect();
    const inside = {
      left: r.left + parseFloat(s.borderLeftWidth), right: r.right - parseFloat(s.borderRightWidth),
      top: r.top + parseFloat(s.borderTopWidth), bottom: r.bottom - parseFloat(s.borderBottomWidth),
    };
    if (ring.left < inside.left - 0.5 || ring.right > inside.right + 0.5 || ring.top < inside.top - 0.5 || ring.bottom > inside.bottom + 0.5) {
      clippers.push(`${node.tagName.toLowerCase()}.${[...node.classList].join('.')}`);
    }
  }
  return clippers;
}

// --------------------------------------------------------- 1. mixed direction

test('a mixed Indonesian–Arabic sentence reads in order; wholly Arabic text stays right-to-left', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: MIXED, question_type: 'PG', correct_answer: 'A',
      options: options([['A', 'buku'], ['B', 'pena'], ['C', 'Kata كِتَابٌ (jamak: كُتُبٌ) berarti meja']]) },
    { question_text: ARABIC, question_type: 'PG', correct_answer: 'A',
      options: options([['A', 'اِسْمِي أَحْمَدُ'], ['B', 'أَنَا طَالِبٌ'], ['C', 'هٰذَا كِتَابٌ']]) },
    { question_text: 'Tulislah jawaban Anda dalam bahasa Arab.', question_type: 'ESY', correct_answer: '' },
  ]);
  const session = await startSession({ bank_id: bank.id });
  for (const [size, viewport] of SIZES) {
    const { context, page, errors } = await openPlayer(session, viewport);
    try {
      const cdp = await context.newCDPSession(page);
      await cdp.send('DOM.enable');
      await cdp.send('CSS.enable');
      // The font families that really drew the glyphs of an element's text.
      const fontsOf = async (selector) => {
        const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
        const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        return fonts.map((f) => f.familyName);
      };

      // The mixed sentence: left-to-right from its first letter, its words in order.
      const layout = await page.locator('.pl-q-text').evaluate((block) => {
        const words = (needle) => {
          const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const at = node.nodeValue.indexOf(needle);
            if (at >= 0) {
              const range = document.createRange();
              range.setStart(node, at);
              range.setEnd(node, at + needle.length);
              return range.getBoundingClientRect();
            }
          }
          return null;
        };
        const arti = words('Arti');
        const arabic = words('كِتَابٌ');
        const dalam = words('dalam');
        const adalah = words('adalah');
        return {
          ltr: block.matches(':dir(ltr)'),
          blockLeft: block.getBoundingClientRect().left,
          arti: arti && arti.left, artiTop: arti && arti.top,
          arabic: arabic && arabic.left, arabicTop: arabic && arabic.top,
          dalam: dalam && dalam.left, adalah: adalah && adalah.left, adalahTop: adalah && adalah.top,
          isolated: [...block.querySelectorAll('bdi[lang="ar"]')].map((n) => n.textContent),
          fontFamily: getComputedStyle(block).fontFamily,
        };
      });
      assert.ok(layout.ltr, 'the mixed sentence runs left-to-right');
      assert.ok(Math.abs(layout.arti - layout.blockLeft) < 2, `"Arti" starts the line at the left (${layout.arti} vs ${layout.blockLeft})`);
      assert.ok(Math.abs(layout.artiTop - layout.arabicTop) < 12, 'one line');
      assert.ok(layout.arti < layout.arabic && layout.arabic < layout.dalam, `words in reading order: ${JSON.stringify(layout)}`);
      assert.ok(layout.adalah > layout.dalam || layout.adalahTop > layout.artiTop + 12, `"adalah" after "dalam": ${JSON.stringify(layout)}`);
      assert.deepEqual(layout.isolated, ['كِتَابٌ'], 'the Arabic word is isolated');
      assert.match(layout.fontFamily, /^"Plus Jakarta Sans", "?Amiri/, 'interface face first, Arabic faces after it');
      const sentenceFonts = await fontsOf('.pl-q-text');
      assert.ok(sentenceFonts.includes('Plus Jakarta Sans'), `Latin words in the interface face: ${sentenceFonts}`);
      const wordFonts = await fontsOf('.pl-q-text bdi');
      assert.ok(wordFonts.some((f) => /Amiri|Noto Naskh Arabic/.test(f)), `the Arabic word in an Arabic face: ${wordFonts}`);
      assert.ok(!wordFonts.includes('Plus Jakarta Sans'));

      // A mixed option stays left-to-right with its letter first.
      const mixedOption = page.locator('.pl-option').nth(2);
      assert.equal(await mixedOption.evaluate((n) => n.matches(':dir(ltr)')), true);
      assert.deepEqual(await mixedOption.locator('bdi').allTextContents(), ['كِتَابٌ', 'كُتُبٌ']);
      await screenshot(page, `student-arabic-mixed-${size}`);
      await expectNoSeriousAxe(page, `mixed Arabic question ${size}`);

      // The wholly Arabic question: right-to-left, right-aligned, letters at the right.
      await page.locator('#next-button').click();
      await page.locator('.pl-q-number', { hasText: 'Soal #2' }).waitFor();
      const arabic = await page.locator('.pl-q-text').evaluate((block) => {
        const range = document.createRange();
        range.selectNodeContents(block);
        const text = range.getBoundingClientRect();
        const box = block.getBoundingClientRect();
        return { rtl: block.matches(':dir(rtl)'), lang: block.lang, textRight: text.right, boxRight: box.right };
      });
      assert.ok(arabic.rtl, 'Arabic question right-to-left');
      assert.equal(arabic.lang, 'ar');
      assert.ok(Math.abs(arabic.textRight - arabic.boxRight) < 2, `right-aligned: ${JSON.stringify(arabic)}`);
      const rows = await page.locator('.pl-option').evaluateAll((labels) => labels.map((label) => {
        const letter = label.querySelector('.pl-letter').getBoundingClientRect();
        const text = label.querySelector('.pl-option-text').getBoundingClientRect();
        return { rtl: label.matches(':dir(rtl)'), letterLeft: letter.left, textRight: text.right };
      }));
      for (const row of rows) {
        assert.ok(row.rtl, 'Arabic option right-to-left');
        assert.ok(row.letterLeft >= row.textRight - 1, `the letter badge stands at the right of the Arabic text: ${JSON.stringify(row)}`);
      }
      await screenshot(page, `student-arabic-question-${size}`);
      await expectNoSeriousAxe(page, `Arabic question ${size}`);

      // An answer typed in Arabic runs right-to-left.
      await page.locator('#next-button').click();
      await page.locator('.pl-textarea').fill('اِسْمِي أَحْمَدُ');
      assert.equal(await page.locator('.pl-textarea').evaluate((n) => n.matches(':dir(rtl)')), true);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

// ------------------------------------------------------------- 2. focus

async function matchingSession() {
  const bank = await createBank([
    { question_text: 'Jodohkan hewan dengan cirinya.', question_type: 'JDX', correct_answer: '',
      options: options([['A1', 'A1. Kucing'], ['B1', 'B1. Burung'], ['A2', 'A2. Terbang'], ['B2', 'B2. Mengeong']]) },
    { question_text: 'Soal kedua', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ]);
  return startSession({ bank_id: bank.id });
}

test('closing the finish dialog gives the focus back to the finish button', { skip, timeout: 120000 }, async () => {
  const { context, page, errors } = await openPlayer(await matchingSession());
  try {
    // Escape, then "Kembali Mengerjakan": each time the focus is back on the finish button.
    await page.locator('#finish-button').focus();
    await page.keyboard.press('Enter');
    await page.locator('#finish-dialog').waitFor({ state: 'visible' });
    assert.equal(await activeId(page), 'finish-cancel');
    await page.keyboard.press('Escape');
    await page.locator('#finish-dialog').waitFor({ state: 'hidden' });
    assert.equal(await activeId(page), 'finish-button', 'Escape returns the focus to the finish button');
    await page.keyboard.press('Enter');
    await page.locator('#finish-dialog').waitFor({ state: 'visible' });
    await page.keyboard.press('Enter');  // on "Kembali Mengerjakan"
    await page.locator('#finish-dialog').waitFor({ state: 'hidden' });
    assert.equal(await activeId(page), 'finish-button', '"Kembali Mengerjakan" returns the focus to the finish button');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a left matching item's focus ring is not cut off", { skip, timeout: 120000 }, async () => {
  const { context, page, errors } = await openPlayer(await matchingSession());
  try {
    await page.keyboard.press('Tab');  // the keyboard is in use: focus rings show
    const left = page.locator('[data-side=left][data-key=A1]');
    await left.focus();
    assert.equal(await left.evaluate((n) => n.matches(':focus-visible')), true);
    assert.deepEqual(await left.evaluate(ringClippedBy), [], 'the focus ring of a left item is clipped');
    await page.keyboard.press('Enter');
    await page.locator('[data-side=right][data-key=B2]').click();
    await left.focus();
    await page.keyboard.press('Tab');  // the undo button of the pair
    assert.equal(await page.evaluate(() => document.activeElement.dataset.side), 'undo');
    assert.equal(await page.locator(':focus').evaluate((n) => n.matches(':focus-visible')), true);
    assert.deepEqual(await page.locator(':focus').evaluate(ringClippedBy), []);
    await screenshot(page, 'student-matching-focus-1366x768');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the current question's palette button changes when it gets the focus", { skip, timeout: 120000 }, async () => {
  const { context, page, errors } = await openPlayer(await matchingSession());
  try {
    await page.keyboard.press('Tab');  // the keyboard is in use: focus rings show
    const current = page.locator('#palette-grid .pl-chip[aria-current="true"]');
    const look = () => current.evaluate((n) => {
      const s = getComputedStyle(n);
      return `${s.outlineStyle} ${s.outlineColor} ${s.outlineWidth} ${s.outlineOffset} | ${s.boxShadow} | ${s.borderColor}`;
    });
    const resting = await look();
    await current.focus();
    assert.equal(await current.evaluate((n) => n.matches(':focus-visible')), true);
    const focused = await look();
    assert.notEqual(focused, resting, 'the focused current chip shows no change');
    assert.notEqual(await current.evaluate((n) => getComputedStyle(n).outlineStyle), 'none');
    await screenshot(page, 'student-palette-focus-1366x768');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the skip link shows itself when focused on / and /landing/', { skip }, async () => {
  for (const [size, viewport] of SIZES) {
    const { context, page } = await newPage(chromium.browser, viewport);
    try {
      for (const path of ['/', '/landing/']) {
        await page.goto(`${server.baseUrl}${path}`, { waitUntil: 'networkidle' });
        // The first thing on the page; the portal has put the focus in its form already.
        await page.locator('body > a:first-of-type').focus();
        const link = await page.evaluate(() => {
          const a = document.activeElement;
          const r = a.getBoundingClientRect();
          return { text: a.textContent.trim(), width: r.width, height: r.height, left: r.left, top: r.top };
        });
        assert.equal(link.text, 'Lewati ke isi utama', path);
        assert.ok(link.width > 60 && link.height > 20, `${path} at ${size}: the focused skip link is ${link.width}×${link.height} px`);
        assert.ok(link.left >= 0 && link.top >= 0 && link.left + link.width <= viewport.width, `${path}: on screen`);
        await screenshot(page, `student-skip-link-${path === '/' ? 'portal' : 'landing'}-${size}`);
      }
    } finally {
      await context.close();
    }
  }
});

// ------------------------------------------------------------ 3. arrow keys

test('arrow keys move between the choices of a focused group and change the question elsewhere', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: 'Ibu kota Indonesia?', question_type: 'PG', options: options([['A', 'Bandung'], ['B', 'Jakarta'], ['C', 'Medan']]), correct_answer: 'B' },
    { question_text: 'Benar atau salah?', question_type: 'BNR', options: options([['0', 'Air itu basah'], ['1', 'Api itu dingin']]), correct_answer: 'Y,N' },
    { question_text: 'Soal ketiga', question_type: 'PG', options: options([['A', 'satu'], ['B', 'dua']]), correct_answer: 'A' },
  ]);
  const [pg, bnr, third] = bank.questionIds;
  const session = await startSession({ bank_id: bank.id });
  const { context, page, errors } = await openPlayer(session);
  const stored = () => page.evaluate((id) => JSON.parse(localStorage.getItem(`cbt_exam_${id}_answers`) || '{}'), session.sessionId);
  try {
    // Tab into the options: → and ← move between them and choose, as radios do.
    await page.locator('#question-card').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.type), 'radio');
    await page.keyboard.press('ArrowRight');
    assert.match(await questionNumber(page), /^Soal #1 /, '→ on a choice changed the question');
    assert.equal((await stored())[pg], 'B');
    assert.equal(await page.evaluate(() => document.activeElement.value), 'B');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    assert.match(await questionNumber(page), /^Soal #1 /);
    assert.equal((await stored())[pg], 'B');
    // The letter keys still choose, and the focus follows inside the group.
    await page.keyboard.press('c');
    assert.equal((await stored())[pg], 'C');
    assert.equal(await page.evaluate(() => document.activeElement.value), 'C');

    // Outside the group → changes the question; a letter typed there keeps the focus where it is.
    await page.locator('#question-card').focus();
    await page.keyboard.press('b');
    assert.equal((await stored())[pg], 'B');
    assert.equal(await activeId(page), 'question-card');
    await page.keyboard.press('ArrowRight');
    await page.locator('.pl-q-number', { hasText: 'Soal #2' }).waitFor();

    // A true/false pair: → moves from "Benar" to "Salah" in the same statement.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.name), `bnr-${bnr}-0`);
    await page.keyboard.press('ArrowRight');
    assert.match(await questionNumber(page), /^Soal #2 /, '→ on a true/false choice changed the question');
    assert.equal((await stored())[bnr], '{"0":"N"}');
    await page.keyboard.press('ArrowLeft');
    assert.equal((await stored())[bnr], '{"0":"Y"}');
    assert.match(await questionNumber(page), /^Soal #2 /);
    // R still marks the doubt, from inside the group too.
    await page.keyboard.press('r');
    assert.ok(await page.locator('#doubt-toggle').isChecked());

    // The doubt box is not a group of choices: → goes on to the next question from it.
    await page.locator('#doubt-toggle').focus();
    await page.keyboard.press('ArrowRight');
    await page.locator('.pl-q-number', { hasText: 'Soal #3' }).waitFor();
    await page.keyboard.press('ArrowLeft');
    await page.locator('.pl-q-number', { hasText: 'Soal #2' }).waitFor();
    assert.equal((await stored())[third], undefined);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// ------------------------------------------------------------- 4. time up

test('the time-up notice stays until the exam is finished, then shows with the finished text', { skip, timeout: 120000 }, async () => {
  const bank = await createBank([
    { question_text: 'Soal terakhir', question_type: 'PG', options: options([['A', 'benar'], ['B', 'salah']]), correct_answer: 'A' },
    { question_text: 'Uraian terakhir', question_type: 'ESY', correct_answer: '' },
  ]);
  const [choice, essay] = bank.questionIds;
  const session = await startSession({ bank_id: bank.id });
  const nearlyOver = { ...(await sessionState(session)), remaining_seconds: 8 };
  const { context, page, errors } = await openPlayer(session, VIEWPORTS.desktop, { stored: nearlyOver });
  try {
    // A busy server: the finish takes two seconds to answer.
    await page.route('**/api/student/exams/finish', async (route) => {
      await new Promise((r) => setTimeout(r, 2000));
      await route.continue();
    });
    // Every frame from now on: is the time-up text on screen, the finished text, the button usable?
    await page.evaluate(({ timeUp, finished }) => {
      window.__frames = [];
      const look = () => {
        const dialog = document.getElementById('message-dialog');
        const shown = !dialog.hidden ? dialog.textContent : '';
        window.__frames.push({ timeUp: shown.includes(timeUp), finished: shown.includes(finished), button: document.getElementById('message-ok').disabled });
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }, { timeUp: TIME_UP, finished: FINISHED });
    await page.locator('.pl-option', { hasText: 'benar' }).click();
    await page.locator('#next-button').click();
    await page.locator('.pl-textarea').fill('Jawaban di detik terakhir');

    await page.locator('#message-dialog', { hasText: TIME_UP }).waitFor({ timeout: 15000 });
    await page.locator('#message-dialog', { hasText: FINISHED }).waitFor({ timeout: 15000 });
    await page.waitForTimeout(300);
    const frames = await page.evaluate(() => window.__frames);
    const first = frames.findIndex((f) => f.timeUp);
    assert.ok(first >= 0, 'the time-up notice was shown');
    const after = frames.slice(first);
    assert.ok(after.every((f) => f.timeUp), 'the time-up text left the screen before the end');
    const sending = after.filter((f) => !f.finished);
    assert.ok(sending.length > 10, `the notice was on screen for ${sending.length} frames only while sending`);
    assert.ok(sending.every((f) => f.button), 'the notice could be closed while the answers were being sent');
    assert.ok(after.at(-1).finished && !after.at(-1).button, 'the finished state shows both texts');
    await screenshot(page, 'student-time-up-finished-1366x768');
    await expectNoSeriousAxe(page, 'time-up finished notice');

    const state = await sessionState(session);
    assert.equal(state.status, 'completed');
    assert.deepEqual(state.saved_answers, { [choice]: 'A', [essay]: 'Jawaban di detik terakhir' });
    await page.locator('#message-ok').click();
    await page.waitForURL(`${server.baseUrl}/`);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// ------------------------------------------------------------- 5. phone

// Questions longer than the screen, so the bottom bar stays at the bottom edge.
async function longQuestionSession(examFields = {}) {
  const story = 'Bacalah teks berikut dengan saksama sebelum menjawab. '.repeat(30);
  const bank = await createBank(Array.from({ length: 4 }, (_, n) => ({
    question_text: `${story}\nSoal nomor ${n + 1}: manakah yang merupakan bilangan prima?`, question_type: 'PG', correct_answer: 'A',
    options: options([['A', 'Dua'], ['B', 'Empat'], ['C', 'Enam'], ['D', 'Delapan']]),
  })));
  return startSession({ bank_id: bank.id, ...examFields });
}

test('on a phone the question has most of the screen, online and offline', { skip, timeout: 120000 }, async () => {
  const session = await longQuestionSession({ min_duration_minutes: 1 });
  const { context, page, errors } = await openPlayer(session, VIEWPORTS.phone);
  try {
    const measure = () => page.evaluate(() => {
      const rect = (id) => document.getElementById(id).getBoundingClientRect();
      const header = rect('player-header');
      const nav = document.querySelector('.pl-nav').getBoundingClientRect();
      const palette = document.getElementById('palette-open');
      const labelLines = palette.querySelector('span').getClientRects().length;
      return {
        header: header.height, navTop: nav.top, nav: nav.height, finish: rect('finish-button'), next: rect('next-button'),
        paletteButton: palette.getBoundingClientRect().height, labelLines, scrollWidth: document.documentElement.scrollWidth,
      };
    });
    const online = await measure();
    assert.ok(Math.abs(online.navTop + online.nav - VIEWPORTS.phone.height) < 1, 'the bottom bar stands at the bottom edge');
    const question = online.navTop - online.header;
    assert.ok(question >= 0.7 * VIEWPORTS.phone.height, `the question gets ${question} of ${VIEWPORTS.phone.height} px: ${JSON.stringify(online)}`);
    assert.ok(online.header <= 110, `header ${online.header} px`);
    assert.ok(online.nav <= 64, `bottom bar ${online.nav} px`);
    assert.equal(online.labelLines, 1, '"Daftar Soal" on one line');
    assert.ok(online.paletteButton <= 48, `"Daftar Soal" button ${online.paletteButton} px high`);
    assert.equal(online.scrollWidth, VIEWPORTS.phone.width);
    assert.ok(online.finish.height < online.next.height && online.finish.width < VIEWPORTS.phone.width / 2,
      `"Selesai Ujian" is a small button: ${JSON.stringify(online.finish)}`);
    await screenView(page, 'student-phone-question-390x844');

    // Offline: the header keeps its height.
    await context.setOffline(true);
    await page.locator('.pl-option', { hasText: 'Dua' }).click();
    await page.locator('#next-button').click();
    await page.waitForFunction(() => document.getElementById('save-label').textContent === 'Gagal sync (offline)', null, { timeout: 12000 });
    await page.locator('#offline-banner').waitFor({ state: 'visible' });
    const offline = await measure();
    assert.equal(offline.header, online.header, 'the offline state made the header taller');
    assert.match(await page.locator('#save-detail').textContent(), /^Belum tersimpan: 1 jawaban/);
    const label = await page.locator('#save-label').evaluate((n) => ({ inner: n.scrollWidth, shown: n.clientWidth }));
    assert.ok(label.inner <= label.shown, `"Gagal sync (offline)" is cut off: ${JSON.stringify(label)}`);
    await screenView(page, 'student-phone-offline-390x844');
    await expectNoSeriousAxe(page, 'phone offline');
    await context.setOffline(false);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the minimum-time badge shows a Font Awesome lock, not an emoji', { skip, timeout: 60000 }, async () => {
  const bank = await createBank([{ question_text: 'Soal', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' }]);
  const session = await startSession({ bank_id: bank.id, min_duration_minutes: 1 });
  const { context, page, errors } = await openPlayer(session);
  try {
    const badge = page.locator('#min-badge');
    assert.match(await badge.textContent(), /^\s*Min: (00:[0-5]\d|01:00)$/);
    assert.doesNotMatch(await badge.textContent(), /\p{Extended_Pictographic}/u, 'an emoji shows as a box without an emoji font');
    assert.equal(await badge.locator('i.fa-solid.fa-lock[aria-hidden="true"]').count(), 1);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('on a phone a notice stands above the bottom navigation', { skip, timeout: 60000 }, async () => {
  const { context, page, errors } = await openPlayer(await longQuestionSession(), VIEWPORTS.phone);
  try {
    await page.evaluate(async () => {
      const { toast } = await import('/js/ui.js');
      toast('Waktu ujian telah ditambahkan +10 menit oleh Proktor!', 'info');
    });
    const overlap = await page.evaluate(() => {
      const box = document.querySelector('.toast').getBoundingClientRect();
      return [...document.querySelectorAll('.pl-nav .pl-button')].filter((b) => {
        const r = b.getBoundingClientRect();
        return box.left < r.right && box.right > r.left && box.top < r.bottom && box.bottom > r.top;
      }).map((b) => b.id);
    });
    assert.deepEqual(overlap, [], 'the toast covers the bottom navigation');
    await screenView(page, 'student-phone-toast-390x844');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// ------------------------------------------------------------- 6. smaller ones

async function oneQuestionSession() {
  const bank = await createBank([
    { question_text: 'Soal ragu', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ]);
  return startSession({ bank_id: bank.id });
}

test('the whole "Ragu-ragu" control is the target of its check box', { skip, timeout: 120000 }, async () => {
  const session = await oneQuestionSession();
  for (const [size, viewport] of SIZES) {
    const { context, page, errors } = await openPlayer(session, viewport);
    try {
      const target = await page.evaluate(() => {
        const box = document.getElementById('doubt-toggle').getBoundingClientRect();
        const label = document.querySelector('.pl-doubt').getBoundingClientRect();
        return { width: box.width, height: box.height, labelWidth: label.width, labelHeight: label.height };
      });
      assert.ok(target.width >= 24 && target.height >= 24, `Ragu-ragu target ${target.width}×${target.height} at ${size}`);
      assert.ok(target.width >= target.labelWidth - 4 && target.height >= target.labelHeight - 4, `the whole label is the target: ${JSON.stringify(target)}`);
      await page.locator('.pl-doubt').click({ position: { x: target.labelWidth - 8, y: 8 } });
      assert.ok(await page.locator('#doubt-toggle').isChecked());
      await expectNoSeriousAxe(page, `question with the doubt box ${size}`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

test('the palette legend keeps each chip clear of its label', { skip, timeout: 120000 }, async () => {
  const session = await oneQuestionSession();
  for (const [size, viewport] of SIZES) {
    const { context, page, errors } = await openPlayer(session, viewport);
    try {
      if (size === '390x844') {
        await page.locator('#palette-open').click();
        await page.waitForFunction(() => getComputedStyle(document.getElementById('palette-panel')).transform === 'none');
      }
      // From the outer edge of each chip's ring (a box shadow or an outline) to its label's first letter.
      const gaps = await page.locator('.pl-legend li').evaluateAll((items) => items.map((li) => {
        const chip = li.querySelector('.pl-chip');
        const s = getComputedStyle(chip);
        const spreads = s.boxShadow === 'none' ? [] : s.boxShadow.split(/,(?![^(]*\))/)
          .filter((part) => !part.includes('inset'))
          .map((part) => parseFloat((part.match(/-?[\d.]+px/g) || [])[3] || '0'));
        const outline = s.outlineStyle === 'none' ? 0 : parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
        const ring = Math.max(0, outline, ...spreads);
        const text = [...li.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.nodeValue.trim());
        const range = document.createRange();
        const lead = text.nodeValue.match(/^\s*/)[0].length;
        range.setStart(text, lead);
        range.setEnd(text, lead + 1);
        return { label: text.nodeValue.trim(), gap: range.getBoundingClientRect().left - (chip.getBoundingClientRect().right + ring) };
      }));
      for (const { label, gap } of gaps) assert.ok(gap >= 4, `the "${label}" chip is ${gap.toFixed(1)} px from its label at ${size}`);
      await screenshot(page, `student-legend-${size}`);
      await expectNoSeriousAxe(page, `palette ${size}`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});

test("the server's messages are shown with a capital first letter", { skip, timeout: 60000 }, async () => {
  const session = await startSession({ bank_id: (await createBank([
    { question_text: 'Soal', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' },
  ])).id });
  const { context, page } = await newPage(chromium.browser, VIEWPORTS.phone);
  try {
    await page.goto(`${server.baseUrl}/`);
    await page.getByLabel('Username / NIS').fill(session.username);
    await page.getByLabel('Password', { exact: true }).fill('salah-sekali');
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.locator('#login-error').waitFor();
    assert.equal((await page.locator('#login-error').textContent()).trim(), 'Username atau password salah');
    await page.getByLabel('Password', { exact: true }).fill(STUDENT_PASSWORD);
    await page.getByRole('button', { name: 'Masuk', exact: true }).click();
    await page.locator('#exam-list li[data-exam-id]').first().waitFor();
    await page.getByRole('tab', { name: 'Semua Jadwal' }).click();
    await page.locator('#exam-list li[data-exam-id]').first().getByRole('button', { name: 'Masukkan Token & Mulai' }).click();
    await page.getByRole('dialog').getByLabel('Token Ujian').fill('ZZZZZZ');
    await page.getByRole('dialog').getByRole('button', { name: 'Mulai Ujian' }).click();
    await page.locator('#token-error:not([hidden])').waitFor();
    assert.match((await page.locator('#token-error').textContent()).trim(), /^Token ujian tidak valid/);
  } finally {
    await context.close();
  }
});

test('the landing page fits a phone and its install command is readable and reachable', { skip }, async () => {
  for (const [size, viewport] of SIZES) {
    const { context, page } = await newPage(chromium.browser, viewport);
    try {
      await page.goto(`${server.baseUrl}/landing/`, { waitUntil: 'networkidle' });
      await page.evaluate(() => document.fonts.ready);
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), viewport.width, `landing page wider than ${size}`);
      const pre = await page.locator('pre').evaluate((n) => ({
        cut: n.scrollWidth > n.clientWidth + 1, focusable: n.tabIndex >= 0, right: n.getBoundingClientRect().right,
      }));
      assert.equal(pre.cut, false, `the install command is cut off at ${size}`);
      assert.ok(pre.focusable);
      assert.ok(pre.right <= viewport.width);
      await page.locator('pre').scrollIntoViewIfNeeded();
      await screenshot(page, `student-landing-${size}`);
      await expectNoSeriousAxe(page, `landing ${size}`);
    } finally {
      await context.close();
    }
  }
});

// ------------------------------------------------------------- axe everywhere

test('axe finds nothing serious or critical on the student screens at either size', { skip, timeout: 300000 }, async () => {
  const bank = await createBank([
    { question_text: 'Pilih satu jawaban: **ibu kota** Indonesia?', question_type: 'PG', options: options([['A', 'Bandung'], ['B', 'Jakarta']]), correct_answer: 'B' },
    { question_text: 'Pilih semua bilangan prima.', question_type: 'PGX', options: options([['A', 'Dua'], ['B', 'Empat'], ['C', 'Tiga']]), correct_answer: 'A,C' },
    { question_text: 'Tentukan benar atau salah.', question_type: 'BNR', options: options([['0', 'Air mendidih pada 100 °C'], ['1', 'Matahari terbit di barat']]), correct_answer: 'Y,N' },
    { question_text: 'Jodohkan hewan dengan cirinya.', question_type: 'JDX', correct_answer: '',
      options: options([['A1', 'A1. Kucing'], ['B1', 'B1. Burung'], ['A2', 'A2. Terbang'], ['B2', 'B2. Mengeong']]) },
    { question_text: 'Proses tumbuhan membuat makanan disebut?', question_type: 'SKT', correct_answer: 'Fotosintesis' },
    { question_text: MIXED, question_type: 'ESY', correct_answer: '' },
  ]);
  const one = await createBank([{ question_text: 'Tahap', question_type: 'PG', options: options([['A', 'ya'], ['B', 'tidak']]), correct_answer: 'A' }]);
  for (const [size, viewport] of SIZES) {
    // The portal: login (with an error), dashboard, token dialog.
    const session = await startSession({ bank_id: bank.id, min_duration_minutes: 5 });
    {
      const { context, page } = await newPage(chromium.browser, viewport);
      try {
        await page.goto(`${server.baseUrl}/`);
        await page.getByRole('heading', { name: 'Masuk Ujian' }).waitFor();
        await expectNoSeriousAxe(page, `login ${size}`);
        await page.getByLabel('Username / NIS').fill(session.username);
        await page.getByLabel('Password', { exact: true }).fill('salah');
        await page.getByRole('button', { name: 'Masuk', exact: true }).click();
        await page.locator('#login-error:not([hidden])').waitFor();
        await expectNoSeriousAxe(page, `login error ${size}`);
        await page.getByLabel('Password', { exact: true }).fill(STUDENT_PASSWORD);
        await page.getByRole('button', { name: 'Masuk', exact: true }).click();
        await page.locator('#exam-list li[data-exam-id]').first().waitFor();
        await expectNoSeriousAxe(page, `dashboard ${size}`);
        await page.getByRole('tab', { name: 'Semua Jadwal' }).click();
        await page.locator('#exam-list li[data-exam-id]').first().waitFor();
        await expectNoSeriousAxe(page, `all exams ${size}`);
        const startable = page.locator('#exam-list li[data-exam-id]').getByRole('button', { name: 'Masukkan Token & Mulai' }).first();
        await startable.click();
        await page.getByRole('dialog').waitFor();
        await page.getByRole('dialog').getByLabel('Token Ujian').fill('ABC');
        await page.getByRole('dialog').getByRole('button', { name: 'Mulai Ujian' }).click();
        await page.locator('#token-error:not([hidden])').waitFor();
        await expectNoSeriousAxe(page, `token dialog ${size}`);
      } finally {
        await context.close();
      }
    }

    // The player: every kind of question, the palette, the dialogs.
    const { context, page, errors } = await openPlayer(session, viewport);
    try {
      for (let n = 1; n <= 6; n++) {
        await page.locator('.pl-q-number', { hasText: `Soal #${n} ` }).waitFor();
        await expectNoSeriousAxe(page, `question ${n} ${size}`);
        if (n === 4) {
          await page.locator('[data-side=left][data-key=A1]').click();
          await page.locator('[data-side=right][data-key=B2]').click();
          await expectNoSeriousAxe(page, `matching paired ${size}`);
        }
        if (n < 6) await page.locator('#next-button').click();
      }
      if (size === '390x844') {
        await page.locator('#palette-open').click();
        await page.waitForFunction(() => getComputedStyle(document.getElementById('palette-panel')).transform === 'none');
        await expectNoSeriousAxe(page, `palette sheet ${size}`);
        await page.keyboard.press('Escape');
      }
      // The minimum time holds the finish: its message.
      await page.evaluate(() => {
        const button = document.getElementById('finish-button');
        button.disabled = false;
        button.click();
      });
      await page.locator('#message-dialog').waitFor({ state: 'visible' });
      await expectNoSeriousAxe(page, `minimum-time message ${size}`);
      await page.locator('#message-ok').click();
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }

    // The finish dialog, once the minimum time is over.
    const free = await startSession({ bank_id: one.id });
    {
      const player = await openPlayer(free, viewport);
      try {
        await player.page.locator('#finish-button').click();
        await player.page.locator('#finish-dialog').waitFor({ state: 'visible' });
        await expectNoSeriousAxe(player.page, `finish dialog ${size}`);
      } finally {
        await player.context.close();
      }
    }

    // The lock screen, for a session the proctor locked.
    const locked = await startSession({ bank_id: one.id });
    assert.equal((await admin.post(`/api/admin/sessions/${locked.sessionId}/lock`)).status, 200);
    {
      const player = await openPlayer(locked, viewport);
      try {
        await player.page.locator('#lock-screen').waitFor({ state: 'visible' });
        await expectNoSeriousAxe(player.page, `lock screen ${size}`);
      } finally {
        await player.context.close();
      }
    }

    // The break screen between two stages.
    const staged = await startSession({
      is_multistage: 1,
      stages: [
        { stage_order: 1, stage_name: 'Latihan', bank_id: one.id, duration_minutes: 10, break_duration_minutes: 1 },
        { stage_order: 2, stage_name: 'Ujian Pokok', bank_id: one.id, duration_minutes: 10 },
      ],
    });
    assert.equal((await staged.student.post('/api/student/exams/finish', { session_id: staged.sessionId })).status, 200);
    {
      const player = await openPlayer(staged, viewport);
      try {
        await player.page.locator('#break-screen').waitFor({ state: 'visible' });
        await expectNoSeriousAxe(player.page, `break screen ${size}`);
      } finally {
        await player.context.close();
      }
    }
  }
});
