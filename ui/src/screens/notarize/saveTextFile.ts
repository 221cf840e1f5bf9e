// Hands a text to the browser's download, which asks where to keep it or
// keeps it in the downloads folder, as the user has set it up.
export function saveTextFile(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The download has taken its copy by the time the click returns.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}
