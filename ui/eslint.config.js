// Lint of the page's sources. Besides the usual TypeScript and hooks rules it
// holds the shape of the code: imports point one way only, app → screens →
// shared, a screen never reaches into another screen, and no module takes
// part in an import cycle.
import js from '@eslint/js';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const screens = ['credentials', 'history', 'notarize', 'settings', 'workflows'];

// Tests render the whole application, so they may reach upwards.
const tests = ['src/**/*.test.{ts,tsx}', 'src/**/testing.{ts,tsx}', 'src/screens/credentials/testKeychain.tsx'];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'e2e/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: {
      ...importX.flatConfigs.typescript.settings,
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
    },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'import-x/no-cycle': ['error', { ignoreExternal: true, includeTypes: true }],
      'import-x/no-self-import': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: tests,
    rules: {
      'import-x/no-restricted-paths': [
        'error',
        {
          zones: [
            {
              target: './src/shared',
              from: ['./src/app', './src/screens'],
              message: 'shared code is used by screens and the frame; it does not use them',
            },
            { target: './src/screens', from: './src/app', message: 'screens do not reach into the frame' },
            ...screens.map((screen) => ({
              target: `./src/screens/${screen}`,
              from: './src/screens',
              except: [`./${screen}`],
              message: 'a screen does not reach into another screen; shared code goes to src/shared',
            })),
          ],
        },
      ],
    },
  },
);
