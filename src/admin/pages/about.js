// About: version, addresses and the certificate's fingerprint.

import { api } from './api.js';
import { t } from './texts.js';

export async function enter() {
  const about = await api('GET', 'about');
  const rows = [
    [t('Version'), `${about.program} ${about.version}`],
    [t('Local  IP').replace(/\s+/g, ' '), about.localAddress],
    [t('Listening on'), about.listening.join(', ') || '-'],
    [t('Console'), `https://${about.admin}/`],
    [t('Certificate SHA-256'), about.certificateSha256],
  ];
  const list = document.getElementById('about');
  list.replaceChildren();
  for (const [term, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
}
