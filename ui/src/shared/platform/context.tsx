import { createContext, useContext, type ReactNode } from 'react';
import { conventionsFor, detectPlatform, type PlatformConventions, type PlatformName } from './conventions';

// Without a provider the page's own system is used; tests and the frame
// hand in a name to choose the conventions.
const PlatformContext = createContext<PlatformConventions | null>(null);

export function PlatformProvider({ platform, children }: { platform: PlatformName; children: ReactNode }) {
  return <PlatformContext.Provider value={conventionsFor(platform)}>{children}</PlatformContext.Provider>;
}

export function usePlatform(): PlatformConventions {
  return useContext(PlatformContext) ?? conventionsFor(pagePlatform());
}

// The system of the page that runs this code.
export function pagePlatform(): PlatformName {
  return detectPlatform(typeof navigator === 'undefined' ? undefined : (navigator as Navigator & NavigatorUAData));
}

interface NavigatorUAData {
  userAgentData?: { platform?: string };
}
