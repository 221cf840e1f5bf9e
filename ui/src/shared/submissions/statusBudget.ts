// How many status requests the page may send the notary service: Apple
// limits requests per hour, and the app must never be the reason a user is
// locked out. A sliding window over the last minute.
export const statusRequestsPerMinute = 12;
const windowMs = 60_000;

export interface StatusBudget {
  // Takes one request from the budget; false when the last minute already
  // holds the most allowed.
  take(): boolean;
}

export function createStatusBudget(now: () => number, limit = statusRequestsPerMinute): StatusBudget {
  const sent: number[] = [];
  return {
    take: () => {
      const time = now();
      while (sent.length > 0 && sent[0]! <= time - windowMs) sent.shift();
      if (sent.length >= limit) return false;
      sent.push(time);
      return true;
    },
  };
}
