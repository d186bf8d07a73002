// The Options page: the settings, the connected users with "Disconnect"
// (polled every two seconds) and the activity log (live, server-sent
// events), "Save Log" and "Clear Log".

import { api } from './api.js';
import { notify } from './notice.js';
import { t } from './texts.js';

const POLL_MS = 2000;
let poll = 0;
let events = null;
let bound = false;

function form() {
  return document.getElementById('settings-form');
}

function showSettings(settings) {
  const f = form();
  for (const name of ['serverEnabled', 'upnp', 'visibleAtStartup', 'autoLoad']) f.elements[name].checked = settings[name];
  f.elements.port.value = settings.port;
  f.elements.maxLogEntries.value = settings.maxLogEntries;
  f.elements.bitrate.value = String(settings.bitrate);
  document.getElementById('set-master').hidden = settings.masterPasswordSet;
  f.elements.currentMasterPassword.closest('label').hidden = !settings.masterPasswordSet;
}

async function applySettings(event) {
  event.preventDefault();
  const f = form();
  const body = {
    serverEnabled: f.elements.serverEnabled.checked,
    port: Number(f.elements.port.value),
    maxLogEntries: Number(f.elements.maxLogEntries.value),
    bitrate: Number(f.elements.bitrate.value),
    upnp: f.elements.upnp.checked,
    visibleAtStartup: f.elements.visibleAtStartup.checked,
    autoLoad: f.elements.autoLoad.checked,
  };
  try {
    showSettings(await api('PUT', 'settings', body));
    notify(t('Saved'));
  } catch (error) {
    notify(error.message, true);
  }
}

async function setMaster(password, current) {
  const body = { masterPassword: password };
  if (current !== undefined) body.currentMasterPassword = current;
  showSettings(await api('PUT', 'settings', body));
  notify(t('Saved'));
  window.dispatchEvent(new CustomEvent('session-changed'));
}

async function refreshConnected() {
  try {
    showConnected((await api('GET', 'connections')).connections);
  } catch (error) {
    if (error.status !== 401) notify(error.message, true);
  }
}

function showConnected(entries) {
  const list = document.getElementById('connected');
  list.replaceChildren();
  for (const entry of entries) {
    const item = document.createElement('li');
    const text = document.createElement('span');
    text.textContent = entry.text;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = t('Disconnect');
    button.addEventListener('click', async () => {
      try {
        showConnected((await api('POST', 'connections/disconnect', { index: entry.index, text: entry.text })).connections);
      } catch (error) {
        notify(error.message, true);
        if (error.body.connections) showConnected(error.body.connections);
      }
    });
    item.append(text, button);
    list.append(item);
  }
  document.getElementById('nobody').hidden = entries.length > 0;
}

function follow() {
  const log = document.getElementById('log');
  log.textContent = '';
  events = new EventSource('api/v1/log/events');
  events.onmessage = (message) => {
    const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
    log.append(`${JSON.parse(message.data)}\n`);
    if (atEnd) log.scrollTop = log.scrollHeight;
  };
  events.addEventListener('clear', () => { log.textContent = ''; });
  // A reconnect starts again from the lines held.
  events.onopen = () => { log.textContent = ''; };
}

function bind() {
  if (bound) return;
  bound = true;
  form().addEventListener('submit', applySettings);
  document.getElementById('set-master-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const field = document.getElementById('first-master');
    try {
      await setMaster(field.value);
      field.value = '';
    } catch (error) {
      notify(error.message, true);
    }
  });
  document.getElementById('change-master-button').addEventListener('click', async () => {
    const f = form();
    try {
      await setMaster(f.elements.masterPassword.value, f.elements.currentMasterPassword.value);
      f.elements.masterPassword.value = '';
      f.elements.currentMasterPassword.value = '';
    } catch (error) {
      notify(error.message, true);
    }
  });
  document.getElementById('clear-log').addEventListener('click', async () => {
    try {
      await api('DELETE', 'log');
    } catch (error) {
      notify(error.message, true);
    }
  });
}

export async function enter() {
  bind();
  showSettings(await api('GET', 'settings'));
  await refreshConnected();
  clearInterval(poll);
  poll = setInterval(refreshConnected, POLL_MS);
  if (!events) follow();
}

export function leave() {
  clearInterval(poll);
  poll = 0;
  if (events) events.close();
  events = null;
}
