export { refreshEventName } from '../shared/events';
