// The Users page: the sorted list, Add, Delete (after its question), the
// account's details, the nine permission switches (those that depend on
// "Full Insertion and Editing" are enabled only while it is ticked), the day
// switches and the 7 x 24 hour grid that a drag paints, Select All and
// Deselect All, the category picker and the VT length. An edit is saved
// with the version it was made on; a stale one shows the current values.

import { api } from './api.js';
import { notify } from './notice.js';
import { dayNames, t } from './texts.js';

const PERMISSIONS = [
  ['vtMarkersOnly', 'Record at VT Markers Only', true],
  ['moveTracks', 'Song Movement', true],
  ['fullInsert', 'Full Insertion and Editing', false],
  ['spotDelete', 'Spot Deletion', true],
  ['separation', 'Enforce Separation Rules', true],
  ['timingTool', 'Timing Tool', true],
  ['localTracks', 'Local Track Insertions', false],
  ['dsp', 'Recorder DSP Configuration', false],
  ['limitVT', 'Limit VT Length', true],
];
const CATEGORY_LIMIT = 255;

let accounts = [];
let selected = null; // the login shown
let shown = null; // the account as last read, with its version
let edit = null; // the controls' values
let vtLimit = 0;
let bound = false;
let selection = 0; // grows with each selection; a late answer for an older one is dropped

const $ = (id) => document.getElementById(id);

function userForm() {
  return $('user-form');
}

function renderList() {
  const list = $('user-list');
  list.replaceChildren();
  for (const account of accounts) {
    const item = document.createElement('li');
    item.textContent = account.login;
    item.setAttribute('role', 'option');
    item.setAttribute('aria-selected', String(account.login === selected));
    item.addEventListener('click', () => select(account.login));
    list.append(item);
  }
  $('delete-user').disabled = selected === null;
}

function buildPermissions() {
  const box = $('permissions');
  box.replaceChildren();
  for (const [name, caption] of PERMISSIONS) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.name = name;
    input.addEventListener('change', () => {
      edit.permissions[name] = input.checked;
      renderDependents();
    });
    const span = document.createElement('span');
    span.textContent = t(caption);
    label.append(input, span);
    box.append(label);
  }
}

function buildGrid() {
  const table = $('hours');
  table.replaceChildren();
  const head = document.createElement('thead');
  const row = document.createElement('tr');
  row.append(document.createElement('th'));
  for (let hour = 0; hour < 24; hour++) {
    const th = document.createElement('th');
    th.textContent = String(hour);
    row.append(th);
  }
  head.append(row);
  table.append(head);
  const body = document.createElement('tbody');
  dayNames().forEach((day, index) => {
    const tr = document.createElement('tr');
    tr.dataset.day = String(index);
    const th = document.createElement('th');
    const label = document.createElement('label');
    label.className = 'switch';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.name = `day${index}`;
    box.addEventListener('change', () => {
      edit.days[index] = box.checked;
      renderGrid();
    });
    const span = document.createElement('span');
    span.textContent = day;
    label.append(box, span);
    th.append(label);
    tr.append(th);
    for (let hour = 0; hour < 24; hour++) {
      const td = document.createElement('td');
      td.dataset.hour = String(hour);
      td.title = `${day} ${hour}`;
      tr.append(td);
    }
    body.append(tr);
  });
  table.append(body);
  bindPainting(table);
}

// A press on a cell flips it and sets what the drag paints; every cell the
// pointer then passes over takes that value, those between two pointer
// events included (a fast drag skips cells).
function bindPainting(table) {
  let paint = null;
  let last = null;
  const cellAt = (event) => {
    const element = document.elementFromPoint(event.clientX, event.clientY);
    return element && element.tagName === 'TD' && table.contains(element) ? element : null;
  };
  const cellOf = (day, hour) => table.tBodies[0].rows[day].cells[hour + 1];
  const apply = (day, hour) => {
    if (!edit.days[day]) return;
    const row = edit.hours[day];
    edit.hours[day] = row.slice(0, hour) + (paint ? '1' : '0') + row.slice(hour + 1);
    cellOf(day, hour).classList.toggle('on', paint);
  };
  const position = (cell) => ({ day: Number(cell.parentElement.dataset.day), hour: Number(cell.dataset.hour) });
  table.addEventListener('pointerdown', (event) => {
    const cell = cellAt(event);
    if (!cell || !edit) return;
    const at = position(cell);
    if (!edit.days[at.day]) return;
    event.preventDefault();
    paint = edit.hours[at.day][at.hour] !== '1';
    last = at;
    table.setPointerCapture(event.pointerId);
    apply(at.day, at.hour);
  });
  table.addEventListener('pointermove', (event) => {
    if (paint === null) return;
    const cell = cellAt(event);
    if (!cell) return;
    const at = position(cell);
    const steps = Math.max(Math.abs(at.day - last.day), Math.abs(at.hour - last.hour));
    for (let step = 1; step <= steps; step++) {
      apply(Math.round(last.day + ((at.day - last.day) * step) / steps),
            Math.round(last.hour + ((at.hour - last.hour) * step) / steps));
    }
    last = at;
  });
  const end = () => { paint = null; last = null; };
  table.addEventListener('pointerup', end);
  table.addEventListener('pointercancel', end);
}

function renderGrid() {
  for (const tr of $('hours').tBodies[0].rows) {
    const day = Number(tr.dataset.day);
    tr.classList.toggle('off', !edit.days[day]);
    tr.querySelector('input').checked = edit.days[day];
    for (const td of tr.cells) {
      if (td.tagName === 'TD') td.classList.toggle('on', edit.hours[day][Number(td.dataset.hour)] === '1');
    }
  }
}

function renderDependents() {
  const on = edit.permissions.fullInsert;
  for (const [name, , dependent] of PERMISSIONS) {
    const input = userForm().elements[name];
    input.disabled = dependent && !on;
    input.closest('label').classList.toggle('disabled', input.disabled);
  }
  $('pick-categories').disabled = !on;
  $('categories-text').disabled = !on;
}

function renderAccount() {
  const f = userForm();
  f.hidden = edit === null;
  if (!edit) return;
  f.elements.enabled.checked = edit.enabled;
  for (const name of ['login', 'password', 'name', 'restrictIP']) f.elements[name].value = edit[name];
  for (const [name] of PERMISSIONS) f.elements[name].checked = edit.permissions[name];
  $('categories-text').value = edit.categories.join(';');
  $('vt-limit').value = vtLimit;
  renderDependents();
  renderGrid();
  $('user-state').textContent = '';
}

function take(account) {
  shown = account;
  edit = structuredClone(account);
  renderAccount();
}

async function select(login) {
  const mine = ++selection;
  selected = login;
  renderList();
  if (login === null) {
    shown = edit = null;
    renderAccount();
    return;
  }
  try {
    const account = await api('GET', `accounts/${encodeURIComponent(login)}`);
    if (mine === selection) take(account);
  } catch (error) {
    notify(error.message, true);
  }
}

async function reloadList() {
  accounts = (await api('GET', 'accounts')).accounts;
  if (selected !== null && !accounts.some((a) => a.login === selected)) selected = null;
  renderList();
}

async function save(event) {
  event.preventDefault();
  const f = userForm();
  const body = {
    version: shown.version,
    enabled: f.elements.enabled.checked,
    login: f.elements.login.value,
    password: f.elements.password.value,
    name: f.elements.name.value,
    restrictIP: f.elements.restrictIP.value,
    permissions: edit.permissions,
    categories: edit.categories,
    excludeCategories: edit.excludeCategories,
    days: edit.days,
    hours: edit.hours,
  };
  try {
    const account = await api('PUT', `accounts/${encodeURIComponent(shown.login)}`, body);
    const limit = Number($('vt-limit').value);
    if (limit !== vtLimit) vtLimit = (await api('PUT', 'settings', { vtLimit: limit })).vtLimit;
    selected = account.login;
    take(account);
    await reloadList();
    $('user-state').textContent = t('Saved');
  } catch (error) {
    if (error.status === 409 && error.body.current) {
      take(error.body.current);
      notify(t('The account was changed meanwhile; its current values are shown.'), true);
    } else {
      notify(error.message, true);
    }
  }
}

async function add(event) {
  event.preventDefault();
  const field = $('new-user');
  const login = field.value.trim();
  if (!login) return;
  try {
    const account = await api('POST', 'accounts', { login });
    field.value = '';
    $('add-user').disabled = true;
    await reloadList();
    await select(account.login);
  } catch (error) {
    notify(error.message, true);
  }
}

async function remove() {
  if (selected === null) return;
  const question = t('Are you sure you wish to delete user %s?').replace('%s', selected);
  if (!window.confirm(`${t('Confirm Deletion')}\n\n${question}`)) return;
  try {
    await api('DELETE', `accounts/${encodeURIComponent(selected)}?version=${encodeURIComponent(shown.version)}`);
    await reloadList();
    await select(null);
  } catch (error) {
    notify(error.message, true);
  }
}

function setAll(on) {
  edit.days = edit.days.map(() => on);
  edit.hours = edit.hours.map(() => (on ? '1' : '0').repeat(24));
  renderGrid();
}

async function pickCategories() {
  const names = (await api('GET', 'categories')).categories;
  const dialog = $('picker');
  const list = $('picker-names');
  const all = $('picker-all');
  const mode = $('picker-form').elements.mode;
  const error = $('picker-error');
  // As the window does: every name the text permits when read as
  // "Included" is ticked; an empty text ticks them all.
  const chosen = new Set(edit.categories.map((n) => n.toLowerCase()));
  list.replaceChildren();
  const boxes = names.map((name) => {
    const item = document.createElement('li');
    const label = document.createElement('label');
    label.className = 'switch';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = name;
    box.checked = chosen.size === 0 || chosen.has(name.toLowerCase());
    box.addEventListener('change', () => { all.checked = boxes.every((b) => b.checked); });
    const span = document.createElement('span');
    span.textContent = name;
    label.append(box, span);
    item.append(label);
    list.append(item);
    return box;
  });
  all.checked = edit.categories.length === 0;
  all.onchange = () => boxes.forEach((b) => { b.checked = all.checked; });
  mode.value = edit.excludeCategories ? 'excluded' : 'included';
  error.hidden = true;
  const selection = () => (all.checked ? [] : boxes.filter((b) => b.checked).map((b) => b.value));
  $('picker-ok').onclick = (event) => {
    if (selection().join(';').length > CATEGORY_LIMIT) {
      event.preventDefault();
      error.textContent = `${t('Too many categories selected')}: ${t('The category names are limited to 255 characters.')}`;
      error.hidden = false;
    }
  };
  dialog.onclose = () => {
    if (dialog.returnValue !== 'ok') return;
    let excluded = mode.value === 'excluded';
    const picked = selection();
    // No name ticked means no category: the choice flips, as in the window.
    if (!all.checked && picked.length === 0 && names.length > 0) excluded = !excluded;
    edit.categories = picked;
    edit.excludeCategories = excluded;
    $('categories-text').value = picked.join(';');
  };
  dialog.returnValue = '';
  dialog.showModal();
}

function bind() {
  if (bound) return;
  bound = true;
  buildPermissions();
  buildGrid();
  $('new-user').addEventListener('input', (event) => { $('add-user').disabled = !event.target.value.trim(); });
  $('add-user-form').addEventListener('submit', add);
  $('delete-user').addEventListener('click', remove);
  $('select-all').addEventListener('click', () => setAll(true));
  $('deselect-all').addEventListener('click', () => setAll(false));
  $('pick-categories').addEventListener('click', () => pickCategories().catch((e) => notify(e.message, true)));
  userForm().elements.enabled.addEventListener('change', (e) => { edit.enabled = e.target.checked; });
  userForm().addEventListener('submit', save);
}

export async function enter() {
  bind();
  const mine = selection;
  vtLimit = (await api('GET', 'settings')).vtLimit;
  await reloadList();
  // The operator may have picked or added an account meanwhile.
  if (mine === selection) await select(selected);
  if (selected === null) $('new-user').focus();
}
