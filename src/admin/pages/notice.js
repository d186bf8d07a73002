// The notice line under the header: what just happened, or what failed.

let timer = 0;

export function notify(text, isError = false) {
  const notice = document.getElementById('notice');
  notice.textContent = text;
  notice.classList.toggle('error', isError);
  notice.hidden = !text;
  clearTimeout(timer);
  if (text && !isError) timer = setTimeout(() => { notice.hidden = true; }, 4000);
}
