// Dispatched on the window by ⌘R; the History screen reloads its list.
export const refreshEventName = 'tollimerra:refresh';
