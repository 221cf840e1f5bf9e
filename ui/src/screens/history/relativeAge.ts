// How long ago a submission was created, from its created_date text and the
// clock in milliseconds. A date later than the clock reads "just now"; a
// text that does not read as a date gives no age at all rather than a
// made-up one.
export function relativeAge(createdDate: string, now: number): string {
  const created = Date.parse(createdDate);
  if (Number.isNaN(created)) return '';
  const seconds = Math.floor((now - created) / 1000);
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
}
