// The console's shell: sign-in, the page chosen in the address (#options,
// #users, #about), the notice line.

import { api } from './api.js';
import { notify } from './notice.js';
import { loadTexts, t, translatePage } from './texts.js';
import * as options from './options.js';
import * as users from './users.js';
import * as about from './about.js';

const pages = { options, users, about };
let current = null;
let state = null;

function show(id) {
  for (const section of document.querySelectorAll('main > section')) section.hidden = section.id !== id;
}

async function route() {
  if (!state || !state.signedIn) return;
  const name = pages[location.hash.slice(1)] ? location.hash.slice(1) : 'options';
  if (current && current !== pages[name] && current.leave) current.leave();
  current = pages[name];
  for (const link of document.querySelectorAll('nav a')) link.classList.toggle('current', link.dataset.page === name);
  show(`page-${name}`);
  try {
    await current.enter(state);
  } catch (error) {
    notify(error.message, true);
  }
}

async function refreshState() {
  state = await api('GET', 'session');
  document.getElementById('nav').hidden = !state.signedIn;
  document.getElementById('sign-out').hidden = !state.masterPasswordSet;
  if (!state.signedIn) {
    if (current && current.leave) current.leave();
    current = null;
    show('page-sign-in');
    document.getElementById('sign-in-password').focus();
    return;
  }
  await route();
}

async function signIn(event) {
  event.preventDefault();
  const field = document.getElementById('sign-in-password');
  const error = document.getElementById('sign-in-error');
  try {
    await api('POST', 'session', { password: field.value });
    field.value = '';
    error.hidden = true;
    await refreshState();
  } catch (failure) {
    error.textContent = failure.message;
    error.hidden = false;
    field.select();
  }
}

async function start() {
  await loadTexts();
  translatePage();
  document.title = `${t('Vornelle')} ${t('ZO Davizi')}`;
  document.getElementById('title').textContent = document.title;
  document.getElementById('sign-in-form').addEventListener('submit', signIn);
  document.getElementById('sign-out').addEventListener('click', async () => {
    await api('DELETE', 'session');
    await refreshState();
  });
  window.addEventListener('hashchange', route);
  window.addEventListener('signed-out', () => refreshState());
  window.addEventListener('session-changed', () => refreshState());
  await refreshState();
}

start().catch((error) => notify(error.message, true));
