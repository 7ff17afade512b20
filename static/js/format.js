// Number and time texts shared by the page's parts.

// "0 %", "12.5 %": whole numbers without a fraction, others with at most one digit.
export function formatPercent(value) {
  if (!Number.isFinite(value)) return '–';
  const rounded = Math.round(value * 10) / 10;
  return `${Number.isInteger(rounded) ? rounded : rounded.toFixed(1)} %`;
}

// Seconds as "0.0 s", "12.3 s", "1:05.2" or "1:02:03".
export function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '–';
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  if (hours > 0) {
    return `${hours}:${String(minutes).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
  }
  const rest = (seconds - minutes * 60).toFixed(1).padStart(4, '0');
  return `${minutes}:${rest}`;
}

// A saved macro's `created` text ("2025-01-31T14:05:09.123456", local time) as
// "2025-01-31 14:05"; anything else is shown as it is.
export function formatCreated(created) {
  if (typeof created !== 'string') return '';
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(created);
  return match ? `${match[1]} ${match[2]}` : created;
}

export function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}
