// Window events the frame sends and screens listen for.

// Dispatched on the window by ⌘R, without payload; the History screen
// reloads its list.
export const refreshEventName = 'tollimerra:refresh';
