// The pages' texts, translated by the server's message catalogue; the
// English text is the key and the fallback.

let texts = {};
let days = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

export async function loadTexts() {
  const response = await fetch('api/v1/texts');
  if (!response.ok) return;
  const data = await response.json();
  texts = data.texts || {};
  if (Array.isArray(data.days) && data.days.length === 7) days = data.days;
}

export function t(key) {
  return texts[key] || key;
}

export function dayNames() {
  return days;
}

// Every element with data-text shows its translation.
export function translatePage(root = document) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
}
